#pragma once

// The user's secure key store: generic-password items, each identified by its class, account and
// service, carrying a label and value data (the secret).
//
// Two backends implement it: the desktop's Secret Service (SecretServiceKeyStore, through
// libsecret) and a private file (FileKeyStore) where no Secret Service is reachable. The process
// uses one of them, picked once by KeyStore::shared(). Operations answer with status codes whose
// values are the platform's own, so callers can compare them with the numbers they know.
//
// Secret values are never logged.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/base/Value.h"

namespace base {

using KeyStoreStatus = int32_t;

namespace keystore {
inline constexpr KeyStoreStatus kSuccess = 0;
inline constexpr KeyStoreStatus kItemNotFound = -25300;
inline constexpr KeyStoreStatus kDuplicateItem = -25299;
// The backend could not do the work: unreachable service, locked keyring, unwritable file.
inline constexpr KeyStoreStatus kNotAvailable = -25291;
}  // namespace keystore

enum class KeyClass { GenericPassword };

struct KeyStoreItem {
  KeyClass itemClass = KeyClass::GenericPassword;
  std::string account;
  std::string service;
  std::string label;
  Data data;
};

// Selects items by class, account and service and, when given, by label too.
struct KeyStoreQuery {
  KeyClass itemClass = KeyClass::GenericPassword;
  std::string account;
  std::string service;
  std::optional<std::string> label;

  bool matches(const KeyStoreItem& item) const;
};

class KeyStore {
 public:
  virtual ~KeyStore() = default;

  // Adds item; kDuplicateItem when an item of the same class, account and service exists.
  virtual KeyStoreStatus add(const KeyStoreItem& item) = 0;
  // The value data of the first matching item into *data.
  virtual KeyStoreStatus find(const KeyStoreQuery& query, Data* data) = 0;
  // Replaces the value data of every matching item.
  virtual KeyStoreStatus update(const KeyStoreQuery& query, const Data& data) = 0;
  // Deletes every matching item.
  virtual KeyStoreStatus remove(const KeyStoreQuery& query) = 0;

  // "secret-service" or "file".
  virtual std::string backendName() const = 0;

  // The process's key store, chosen on first use by createDefault().
  static KeyStore& shared();

  // KLMOBILE_KEYSTORE=file forces the file store; otherwise the Secret Service when a session bus
  // offers a running, unlocked one, else the file store. Never prompts the user.
  static std::unique_ptr<KeyStore> createDefault();
};

// The class attribute's text in stored items.
const char* keyClassName(KeyClass itemClass);

}  // namespace base
