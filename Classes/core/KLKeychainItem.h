#pragma once

// One generic-password item of the key store, the one that holds an account's password: account =
// the user name, service = the service's host, label = the service. The password itself is not
// kept here; every read and write goes to the key store.

#include <memory>
#include <optional>
#include <string>

#include "Platform/base/KeyStore.h"

class KLKeychainItem {
 public:
  static std::shared_ptr<KLKeychainItem> keychainItemWithUsername(
      std::optional<std::string> username, std::string andService,
      base::KeyStore& keyStore = base::KeyStore::shared());
  KLKeychainItem(std::optional<std::string> username, std::string andService,
                 base::KeyStore& keyStore = base::KeyStore::shared());

  const std::optional<std::string>& username() const { return username_; }
  const std::string& service() const { return service_; }

  // The stored password; nullopt without a user name, without an item, on any key-store failure,
  // or when the stored bytes are not UTF-8.
  std::optional<std::string> password() const;
  // Stores, replaces (a non-empty optional) or deletes (nullopt) the password. Failures are not
  // reported: the next read finds no password and the user signs in again.
  void setPassword(const std::optional<std::string>& password);

 private:
  std::optional<std::string> username_;
  std::string service_;
  base::KeyStore* keyStore_;
};
