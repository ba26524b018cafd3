#include "apps/klmobile/AccountCommands.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "Classes/core/KLSettings.h"
#include "Classes/service/KLMivlakCreateAccountTransaction.h"
#include "Classes/service/KLMivlakGetAccountTransaction.h"
#include "Classes/upload/KLSignOut.h"
#include "Classes/upload/KLUploadQueue.h"
#include "Platform/base/Localized.h"
#include "Platform/base/RunLoop.h"
#include "apps/klmobile/Command.h"
#include "apps/klmobile/CommandStores.h"
#include "apps/klmobile/ServiceClient.h"
#include "apps/klmobile/UploadCommands.h"

namespace klmobile {

namespace {

// What signin and signup share after their own options: --server, the password, and the server made
// the apiServer setting as the settings screen makes it. The exit status when the command ends here.
std::optional<int> parseAccountArguments(base::ArgsParser& parser, const std::vector<std::string>& args,
                                         std::optional<std::string>& server,
                                         std::optional<std::string>& password) {
  parser.addOption(server,
                   {.name = "server",
                    .valueName = "HOST[:PORT]",
                    .help = "the photo service, kept as the apiServer setting"},
                   [](const std::string& text) -> base::ErrorOr<std::string> {
                     if (text.empty() || text.find_first_of("/ \t\r\n") != std::string::npos)
                       return base::Error("the server must be HOST or HOST:PORT");
                     return text;
                   });
  parser.setDetails("The password is read from standard input, or from $KLMOBILE_PASSWORD.");
  if (std::optional<int> status = parseArguments(parser, args)) return status;
  password = readPassword();
  if (!password) return usageError(parser, "no password: give it on standard input or in $KLMOBILE_PASSWORD");
  if (server) KLSettings::sharedSettings().setApiServer(*server);
  return std::nullopt;
}

int failed(ServiceClient& client) {
  printError(client.failure().value_or(base::localized("NetworkFailedMessage")));
  return kExitFailure;
}

}  // namespace

int runSignin(base::ArgsParser& parser, const std::vector<std::string>& args) {
  std::optional<std::string> user, server, password;
  bool acceptTerms = false;
  parser.addOption(
      user, {.name = "user", .valueName = "EMAIL", .help = "the account's e-mail address", .required = true},
      base::args::nonEmpty("--user needs an e-mail address"));
  parser.addFlag(acceptTerms, {.name = "accept-terms",
                               .help = "accept the service's terms of use when it asks for newer ones"});
  if (std::optional<int> status = parseAccountArguments(parser, args, server, password)) return *status;

  ServiceClient client;
  KLMivlakSession& session = client.session();
  bool signedIn = false;
  auto listener = KLMivlakSession::Listener(&client, "onLoginInfo", [&](KLMivlakSession& s) {
    if (!s.isLoggedIn()) return;
    signedIn = true;
    client.finish();
  });
  // The terms of use shown and accepted: sign in once more, accepting the version just read.
  bool acceptedOnce = false;
  client.handleLoginStatus = [&](KLMivlakLoginStatus loginStatus) {
    if (loginStatus != KLMivlakLoginStatus::TermsNotAccepted || !acceptTerms || acceptedOnce) return false;
    acceptedOnce = true;
    base::RunLoop::main().post([&] {
      session.notifyAccountInfoWithTarget(listener);
      session.userGaveUsername(*user, *password, std::nullopt, true);
    });
    return true;
  };
  session.notifyAccountInfoWithTarget(listener);
  session.userGaveUsername(*user, *password, server, acceptTerms);
  client.run();

  if (!signedIn) {
    if (client.loginStatus() == KLMivlakLoginStatus::Refused) session.forgetUsernameAndPassword();
    session.userCanceledLogin();
    return failed(client);
  }
  std::printf("%s\n", formatted(base::localized("SignedInAs"), *user).c_str());
  return kExitSuccess;
}

int runSignup(base::ArgsParser& parser, const std::vector<std::string>& args) {
  std::optional<std::string> firstName, lastName, email, personalURL, server, password;
  bool receiveEmail = false;
  parser.addOption(firstName,
                   {.name = "first-name", .valueName = "F", .help = "your first name", .required = true});
  parser.addOption(lastName,
                   {.name = "last-name", .valueName = "L", .help = "your last name", .required = true});
  parser.addOption(email, {.name = "email",
                           .valueName = "E",
                           .help = "your e-mail address, the account's name",
                           .required = true});
  parser.addOption(personalURL, {.name = "personal-url",
                                 .valueName = "U",
                                 .help = "the name of your personal web address",
                                 .required = true});
  parser.addFlag(receiveEmail, {.name = "receive-email", .help = "receive news from the service by e-mail"});
  if (std::optional<int> status = parseAccountArguments(parser, args, server, password)) return *status;

  ServiceClient client;
  auto call = std::make_shared<KLMivlakCreateAccountTransaction>(*firstName, *lastName, *email, *password,
                                                                 *personalURL, receiveEmail,
                                                                 client.sharedSession(), client.xmlParser());
  bool created = false;
  call->setTarget(&client, "onCreateAccount", [&](KLMivlakTransaction& t) {
    auto code = t.apiError();
    if (code == "799")
      client.fail(base::localized("PersonalURLErrorDescription"));
    else if (code)
      client.fail(ServiceClient::messageForAPIError(*code, t.apiErrorDescription().value_or("")));
    else if (t.error())
      client.fail(ServiceClient::messageForNetworkError(t.error()));
    else if (!t.success())
      // An answer without the service's envelope (an error page, a broken body) is no success.
      client.fail(base::localized("UnexpectedAnswer"));
    created = t.success();
    client.finish();
  });
  call->execute();
  client.run();

  if (!created) return failed(client);
  client.session().rememberUsername(*email, *password);
  std::printf("%s\n", formatted(base::localized("VerifyEmail"), *email).c_str());
  return kExitSuccess;
}

int runSignout(base::ArgsParser& parser, const std::vector<std::string>& args) {
  bool discardUploads = false;
  parser.addFlag(discardUploads,
                 {.name = "discard-uploads", .help = "remove the photos still waiting to upload as well"});
  parser.setDetails(
      "Forgets the stored password and empties what belongs to the account: the upload queue, the\n"
      "caches and the default destination. With photos still waiting to upload it refuses and lists\n"
      "them, unless --discard-uploads is given.");
  if (std::optional<int> status = parseArguments(parser, args)) return *status;
  ServiceClient client;
  KLUploadQueue queue(client.sharedSession(), client.xmlParser());
  base::RunLoop::main().runUntil([&] { return queue.isLoaded(); }, std::chrono::hours(1));
  if (!discardUploads && queue.numberOfUploadsNotCompleted() > 0) {
    printError(base::localized("SignOutPendingUploads"));
    for (const std::string& line : pendingUploadLines(queue)) std::fprintf(stderr, "  %s\n", line.c_str());
    return kExitFailure;
  }
  // Never empty the queue under the feet of the process sending it.
  if (!queue.claimFolder(false)) {
    printError(base::localized("QueueBusy"));
    return kExitFailure;
  }
  const bool wasRemembered = client.session().defaultUsername().has_value();
  {
    CommandStores stores(client);
    KLSignOut({.session = client.session(),
               .queue = queue,
               .accounts = stores.accounts(),
               .albums = stores.albums(),
               .images = &stores.images()});
  }
  forgetRememberedAccounts();
  std::printf("%s\n", base::localized(wasRemembered ? "SignedOut" : "NotSignedIn").c_str());
  return kExitSuccess;
}

int runAccount(base::ArgsParser& parser, const std::vector<std::string>& args) {
  if (std::optional<int> status = parseArguments(parser, args)) return *status;
  ServiceClient client;
  KLMivlakSession& session = client.session();
  if (!session.hasRememberedCredentials()) {
    printError(base::localized("SignInNeeded"));
    return kExitFailure;
  }

  std::shared_ptr<KLAccount> account;
  bool fetched = false;
  session.requestAccountInfoWithTarget(
      KLMivlakSession::Listener(&client, "onLoginInfo", [&](KLMivlakSession& s) {
        if (!s.isLoggedIn()) return;
        account = std::make_shared<KLAccount>(s.accountID());
        auto fetch = std::make_shared<KLMivlakGetAccountTransaction>(account, client.sharedSession(),
                                                                     client.xmlParser());
        fetch->setTarget(&client, "onGetAccount", [&](KLMivlakTransaction& t) {
          fetched = t.success();
          if (!fetched && !t.apiError() && !t.error()) client.fail(base::localized("UnexpectedAnswer"));
          if (!fetched && t.error() && t.error()->domain == KLMivlakNetworkErrorDomain)
            client.fail(ServiceClient::messageForNetworkError(t.error()));
          client.finish();
        });
        fetch->schedule();
      }));
  client.run();

  if (!fetched) {
    session.userCanceledLogin();
    return failed(client);
  }
  auto line = [](const char* label, const std::optional<std::string>& value) {
    std::printf("%-16s %s\n", label, value.value_or("").c_str());
  };
  line("account id:", account->accountID);
  line("e-mail:", session.defaultUsername());
  line("personal domain:", account->personalDomain);
  line("first name:", account->firstName);
  line("last name:", account->lastName);
  line("terms version:", std::to_string(account->tosVersion));
  return kExitSuccess;
}

}  // namespace klmobile
