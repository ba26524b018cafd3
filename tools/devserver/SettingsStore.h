#pragma once

// The service's own settings that outlive a restart (the current terms-of-use version).

#include <cstdint>
#include <optional>
#include <string>

#include "tools/devserver/Database.h"

namespace devserver {

class SettingsStore {
 public:
  explicit SettingsStore(Database& database) : db_(database) {}

  std::optional<std::string> get(const std::string& key);
  void set(const std::string& key, const std::string& value);

  int64_t termsVersion();  // 1 until set
  void setTermsVersion(int64_t version);

 private:
  Database& db_;
};

}  // namespace devserver
