#pragma once

// The caches and stores as the content commands use them: the cache database and the picture,
// album and account caches in the application's cache folder, the three stores over the command's
// session, and the account last signed in (so that a command can answer from the caches when the
// service cannot be reached). Everything is written back when the object goes away.

#include <memory>
#include <optional>
#include <string>

#include "Classes/store/KLDatabase.h"
#include "Classes/store/objects/KLAccountStore.h"
#include "Classes/store/objects/KLAlbumStore.h"
#include "Classes/store/objects/KLImageStore.h"
#include "apps/klmobile/ServiceClient.h"

namespace klmobile {

class CommandStores {
 public:
  explicit CommandStores(ServiceClient& client);
  // Writes every cache to disk.
  ~CommandStores();

  KLImageStore& images() { return *images_; }
  KLAlbumStore& albums() { return *albums_; }
  KLAccountStore& accounts() { return *accounts_; }
  bool busy() const {
    return images_->hasPendingWork() || albums_->hasPendingWork() || accounts_->hasPendingWork();
  }

  // The folder of the caches and the database file.
  static std::string cacheFolder();
  static std::string databasePath();

 private:
  std::shared_ptr<KLDatabase> database_;
  std::unique_ptr<KLImageStore> images_;
  std::unique_ptr<KLAlbumStore> albums_;
  std::unique_ptr<KLAccountStore> accounts_;
};

// The account id last signed in with this user name, kept beside the caches.
void rememberAccount(const std::string& username, const std::string& accountID);
std::optional<std::string> rememberedAccount(const std::string& username);
void forgetRememberedAccounts();

struct CommandAccount {
  std::string accountID;
  bool offline = false;  // the service could not be reached: answer from the caches only
};
// Signs in with the remembered credentials. When the service cannot be reached but the account is
// known from an earlier sign-in, the answer is that account, offline. nullopt when neither worked;
// the failure has then been printed.
std::optional<CommandAccount> signInForCommand(ServiceClient& client);

// Runs the main loop until done() holds, the client failed, or nothing is pending in the stores
// (with done() still false: the answer did not come).
void runUntilAnswered(ServiceClient& client, CommandStores& stores, const std::function<bool()>& done);

// The one line that says the answer came from the caches.
void noteAnswerFromCache();

}  // namespace klmobile
