#pragma once

// The caches and stores as the content commands use them: the cache database and the picture,
// album and account caches in the application's cache folder, the three stores over the command's
// session, and the account last signed in (so that a command can answer from the caches when the
// service cannot be reached). Everything is written back when the object goes away.

#include <cstdint>
#include <functional>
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

// Runs body for the remembered account. It starts from the stored ticket when there is one (no
// request at all before the body's own); should the service refuse that ticket, body runs once more
// after one sign-in with the stored password, and should the service not be reached, once more
// offline. Without a stored ticket it signs in first, as signInForCommand. body reports failures
// with reportFailure() and prints its answer only when answerStands(): the output of a run that is
// repeated is never seen.
int runSignedIn(ServiceClient& client, const std::function<int(const CommandAccount& account)>& body);
// Whether what the body found so far is its answer (false when it will run again).
bool answerStands(const ServiceClient& client);
// Prints the client's failure, else fallback, unless the body will run again. Returns kExitFailure.
int reportFailure(const ServiceClient& client, const std::string& fallback);

// Runs the main loop until done() holds, the client failed, or nothing is pending in the stores
// (with done() still false: the answer did not come).
void runUntilAnswered(ServiceClient& client, CommandStores& stores, const std::function<bool()>& done);

// The one line that says the answer came from the caches because the service could not be reached,
// with the answer's age when it is known.
void noteAnswerFromCache(std::optional<int64_t> ageSeconds = std::nullopt);
// The one line that says a list came from the caches, young enough to answer by itself.
void noteCachedAnswer(int64_t ageSeconds);

}  // namespace klmobile
