#include "apps/klmobile/CommandStores.h"

#include <chrono>

#include "Classes/core/KLSettings.h"
#include "Platform/base/Files.h"
#include "Platform/base/Localized.h"
#include "Platform/base/Paths.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/RunLoop.h"
#include "apps/klmobile/AnswerTimes.h"
#include "apps/klmobile/Command.h"

namespace klmobile {

namespace {

std::string accountsFile() { return base::paths::join(base::paths::appCacheDir(), "Accounts.plist"); }

}  // namespace

std::string CommandStores::cacheFolder() { return base::paths::join(base::paths::appCacheDir(), "Cache"); }
std::string CommandStores::databasePath() {
  return base::paths::join(base::paths::appCacheDir(), "Cache.db");
}

CommandStores::CommandStores(ServiceClient& client)
    : database_(std::make_shared<KLDatabase>(databasePath())),
      images_(std::make_unique<KLImageStore>(client.sharedSession(), client.xmlParser())),
      albums_(std::make_unique<KLAlbumStore>(client.sharedSession(), client.xmlParser(), database_,
                                             cacheFolder())),
      accounts_(std::make_unique<KLAccountStore>(client.sharedSession(), client.xmlParser(), database_,
                                                 cacheFolder())) {
  // The command lists what it shows: every property of each photo.
  albums_->setAssetDetail(KLAlbumStoreAssetDetail::Full);
}

CommandStores::~CommandStores() {
  images_->memoryCache().flush();
  albums_->memoryCache().flush();
  accounts_->memoryCache().flush();
}

void rememberAccount(const std::string& username, const std::string& accountID) {
  base::Dictionary accounts;
  if (auto stored = base::plist::readFile(accountsFile()); stored && stored->dictionary())
    accounts = *stored->dictionary();
  if (accounts[username] == base::Value(accountID)) return;
  accounts[username] = accountID;
  base::plist::writeFile(accountsFile(), base::Value(std::move(accounts)), base::plist::Format::Binary, 0600);
}

std::optional<std::string> rememberedAccount(const std::string& username) {
  auto stored = base::plist::readFile(accountsFile());
  if (!stored) return std::nullopt;
  const base::Value* id = stored->find(username);
  if (!id || !id->string() || id->string()->empty()) return std::nullopt;
  return *id->string();
}

void forgetRememberedAccounts() { base::files::remove(accountsFile()); }

std::optional<CommandAccount> signInForCommand(ServiceClient& client) {
  KLMivlakSession& session = client.session();
  if (!session.hasRememberedCredentials()) {
    printError(base::localized("SignInNeeded"));
    return std::nullopt;
  }
  const std::string username = KLSettings::sharedSettings().defaultUsername().value_or("");
  std::optional<CommandAccount> account;
  client.handleLoginStatus = [&](KLMivlakLoginStatus status) {
    if (status != KLMivlakLoginStatus::NetworkFailed || account) return false;
    std::optional<std::string> known = rememberedAccount(username);
    if (!known) return false;
    account = CommandAccount{*known, true};
    client.finish();
    return true;
  };
  session.requestAccountInfoWithTarget(
      KLMivlakSession::Listener(&client, "onLoginInfo", [&](KLMivlakSession& s) {
        if (account || !s.isLoggedIn() || !s.accountID()) return;
        account = CommandAccount{*s.accountID(), false};
        rememberAccount(username, *s.accountID());
        client.finish();
      }));
  client.run();
  client.handleLoginStatus = nullptr;
  session.cancelRequestForAccountInfo(&client);
  if (account && !client.failure()) return account;
  session.userCanceledLogin();
  printError(client.failure().value_or(base::localized("NetworkFailedMessage")));
  return std::nullopt;
}

int runSignedIn(ServiceClient& client, const std::function<int(const CommandAccount& account)>& body) {
  if (std::optional<std::string> accountID = client.adoptStoredTicket()) {
    CommandAccount account{*accountID, false};
    int status = body(account);
    switch (client.retryReason()) {
      case ServiceClient::Retry::None:
        return status;
      case ServiceClient::Retry::Unreachable:
        client.resetForRetry();
        account.offline = true;
        return body(account);
      case ServiceClient::Retry::TicketRefused:
        client.forgetRefusedTicket();
        break;
    }
  }
  std::optional<CommandAccount> account = signInForCommand(client);
  if (!account) return kExitFailure;
  return body(*account);
}

bool answerStands(const ServiceClient& client) { return client.retryReason() == ServiceClient::Retry::None; }

int reportFailure(const ServiceClient& client, const std::string& fallback) {
  if (answerStands(client)) printError(client.failure().value_or(fallback));
  return kExitFailure;
}

void runUntilAnswered(ServiceClient& client, CommandStores& stores, const std::function<bool()>& done) {
  base::RunLoop::main().runUntil([&] { return done() || client.failure() || !stores.busy(); },
                                 std::chrono::minutes(30));
}

void noteAnswerFromCache(std::optional<int64_t> ageSeconds) {
  if (!ageSeconds) {
    printError(base::localized("AnswerFromCache"));
    return;
  }
  printError(base::formatText(base::localized("AnswerFromCacheAged"), describeAge(*ageSeconds)));
}

void noteCachedAnswer(int64_t ageSeconds) {
  printError(base::formatText(base::localized("CachedAnswer"), describeAge(ageSeconds)));
}

}  // namespace klmobile
