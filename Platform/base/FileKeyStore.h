#pragma once

// The key store as a binary property list readable only by the user (mode 0600), for machines
// without a Secret Service. Every operation reads the file afresh and every change rewrites it
// atomically, so separate instances on the same file see each other's items.
//
// A file that is not a key store is moved aside (its name + ".corrupt") with one message on
// stderr, and the store starts empty.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/base/KeyStore.h"

namespace base {

class FileKeyStore : public KeyStore {
 public:
  explicit FileKeyStore(std::string path = defaultPath());

  KeyStoreStatus add(const KeyStoreItem& item) override;
  KeyStoreStatus find(const KeyStoreQuery& query, Data* data) override;
  KeyStoreStatus update(const KeyStoreQuery& query, const Data& data) override;
  KeyStoreStatus remove(const KeyStoreQuery& query) override;
  std::string backendName() const override { return "file"; }

  const std::string& path() const { return path_; }

  // $XDG_DATA_HOME/KLMobile/keystore
  static std::string defaultPath();

 private:
  // The items in the file (none when it does not exist); nullopt when it cannot be read, or is
  // damaged and could not be moved aside.
  std::optional<std::vector<KeyStoreItem>> load();
  bool save(const std::vector<KeyStoreItem>& items);

  std::string path_;
  std::mutex mutex_;
};

}  // namespace base
