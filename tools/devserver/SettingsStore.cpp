/*
 * Keeps string settings as key/value rows, each access made under the database lock. termsVersion
 * stores an integer under the "terms_version" key and falls back to 1.
 */
#include "tools/devserver/SettingsStore.h"

#include <charconv>

namespace devserver {

namespace {
constexpr const char* kTermsVersionKey = "terms_version";
constexpr int64_t kDefaultTermsVersion = 1;
}  // namespace

std::optional<std::string> SettingsStore::get(const std::string& key) {
  auto guard = db_.lock();
  Statement query = db_.prepare("SELECT value FROM settings WHERE key = ?1");
  if (!query.bind(1, key).step()) return std::nullopt;
  return query.text(0);
}

void SettingsStore::set(const std::string& key, const std::string& value) {
  auto guard = db_.lock();
  // The upsert makes set work for new keys and existing ones alike.
  db_.prepare(
         "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
         "excluded.value")
      .bind(1, key)
      .bind(2, value)
      .run();
}

int64_t SettingsStore::termsVersion() {
  std::optional<std::string> stored = get(kTermsVersionKey);
  int64_t version = kDefaultTermsVersion;
  // Text that does not start with digits leaves version at 1. Digits followed by other text are
  // read up to the first non-digit, so "3x" gives 3.
  if (stored) std::from_chars(stored->data(), stored->data() + stored->size(), version);
  return version;
}

void SettingsStore::setTermsVersion(int64_t version) { set(kTermsVersionKey, std::to_string(version)); }

}  // namespace devserver
