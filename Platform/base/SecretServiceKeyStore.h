#pragma once

// The key store in the desktop's Secret Service (GNOME Keyring, KeePassXC, ...) through libsecret.
// Items carry the attributes "class", "account" and "service" under their own schema; the label
// is the item's label. New items go into the default collection.
//
// connect() never prompts and never waits long: it needs a session bus that is already there
// (it does not start one), a Secret Service already running on it (it does not activate one) and
// an unlocked default collection. Every later call gives up after a few seconds.

#include <memory>
#include <mutex>
#include <string>

#include "Platform/base/ErrorOr.h"
#include "Platform/base/KeyStore.h"

namespace base {

// Why connect() gave no store: the code of its Error.
enum class SecretServiceUnavailable {
  NotRunning = 1,  // no session bus, or no Secret Service running on it: the usual case on a server
  Unusable = 2,    // a Secret Service runs but cannot be used (worth telling the user about)
};

class SecretServiceKeyStore : public KeyStore {
 public:
  // The store, or an Error saying why not, with a SecretServiceUnavailable code.
  static ErrorOr<std::unique_ptr<SecretServiceKeyStore>> connect();
  ~SecretServiceKeyStore() override;

  KeyStoreStatus add(const KeyStoreItem& item) override;
  KeyStoreStatus find(const KeyStoreQuery& query, Data* data) override;
  KeyStoreStatus update(const KeyStoreQuery& query, const Data& data) override;
  KeyStoreStatus remove(const KeyStoreQuery& query) override;
  std::string backendName() const override { return "secret-service"; }

  struct Connection;

 private:
  explicit SecretServiceKeyStore(std::unique_ptr<Connection> connection);

  std::unique_ptr<Connection> connection_;
  std::mutex mutex_;
};

}  // namespace base
