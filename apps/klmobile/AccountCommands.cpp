#include "apps/klmobile/AccountCommands.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "Classes/core/KLSettings.h"
#include "Classes/service/KLMivlakCreateAccountTransaction.h"
#include "Classes/service/KLMivlakGetAccountTransaction.h"
#include "Platform/base/Localized.h"
#include "Platform/base/RunLoop.h"
#include "apps/klmobile/Command.h"
#include "apps/klmobile/ServiceClient.h"

namespace klmobile {

namespace {

// "--name VALUE", "--name=VALUE" and flags; anything else is a usage error.
struct Options {
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  std::string error;

  std::optional<std::string> value(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional(it->second);
  }
  bool flag(const std::string& name) const { return flags.count(name) > 0; }
};

Options parseOptions(const std::vector<std::string>& args, const std::set<std::string>& valueNames,
                     const std::set<std::string>& flagNames) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      inlineValue = name.substr(equals + 1);
      name.resize(equals);
    }
    if (valueNames.count(name)) {
      if (!inlineValue && i + 1 >= args.size()) {
        options.error = "the option " + name + " needs a value";
        return options;
      }
      options.values[name] = inlineValue ? *inlineValue : args[++i];
    } else if (flagNames.count(name) && !inlineValue) {
      options.flags.insert(name);
    } else {
      options.error = "unexpected argument '" + args[i] + "'";
      return options;
    }
  }
  return options;
}

int usageError(const char* command, const std::string& problem) {
  printError(problem + " (klmobile " + command + " --help)");
  return kExitUsage;
}

std::optional<std::string> passwordOrUsageError(int* status) {
  auto password = readPassword();
  if (!password) {
    printError("no password: give it on standard input or in $KLMOBILE_PASSWORD");
    *status = kExitUsage;
  }
  return password;
}

// The server given with --server becomes the apiServer setting, as the settings screen does.
bool applyServer(const Options& options, const char* command, int* status) {
  auto server = options.value("--server");
  if (!server) return true;
  if (server->empty() || server->find_first_of("/ \t\r\n") != std::string::npos) {
    *status = usageError(command, "the server must be HOST or HOST:PORT");
    return false;
  }
  KLSettings::sharedSettings().setApiServer(*server);
  return true;
}

int failed(ServiceClient& client) {
  printError(client.failure().value_or(base::localized("NetworkFailedMessage")));
  return kExitFailure;
}

}  // namespace

int runSignin(const std::vector<std::string>& args) {
  Options options = parseOptions(args, {"--server", "--user"}, {"--accept-terms"});
  if (!options.error.empty()) return usageError("signin", options.error);
  auto user = options.value("--user");
  if (!user || user->empty()) return usageError("signin", "--user EMAIL is required");
  int status = kExitSuccess;
  if (!applyServer(options, "signin", &status)) return status;
  auto password = passwordOrUsageError(&status);
  if (!password) return status;
  bool acceptTerms = options.flag("--accept-terms");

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
  session.userGaveUsername(*user, *password, options.value("--server"), acceptTerms);
  client.run();

  if (!signedIn) {
    if (client.loginStatus() == KLMivlakLoginStatus::Refused) session.forgetUsernameAndPassword();
    session.userCanceledLogin();
    return failed(client);
  }
  std::printf("%s\n", formatted(base::localized("SignedInAs"), *user).c_str());
  return kExitSuccess;
}

int runSignup(const std::vector<std::string>& args) {
  Options options = parseOptions(
      args, {"--first-name", "--last-name", "--email", "--personal-url", "--server"}, {"--receive-email"});
  if (!options.error.empty()) return usageError("signup", options.error);
  for (const char* required : {"--first-name", "--last-name", "--email", "--personal-url"})
    if (!options.value(required)) return usageError("signup", std::string(required) + " is required");
  int status = kExitSuccess;
  if (!applyServer(options, "signup", &status)) return status;
  auto password = passwordOrUsageError(&status);
  if (!password) return status;

  ServiceClient client;
  std::string email = *options.value("--email");
  auto call = std::make_shared<KLMivlakCreateAccountTransaction>(
      *options.value("--first-name"), *options.value("--last-name"), email, *password,
      *options.value("--personal-url"), options.flag("--receive-email"), client.sharedSession(),
      client.xmlParser());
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
  client.session().rememberUsername(email, *password);
  std::printf("%s\n", formatted(base::localized("VerifyEmail"), email).c_str());
  return kExitSuccess;
}

int runSignout(const std::vector<std::string>& args) {
  if (!args.empty()) return usageError("signout", "unexpected argument '" + args[0] + "'");
  ServiceClient client;
  bool wasRemembered = client.session().defaultUsername().has_value();
  client.session().logout();
  KLSettings::sharedSettings().setDefaultDestination(std::nullopt);
  std::printf("%s\n", base::localized(wasRemembered ? "SignedOut" : "NotSignedIn").c_str());
  return kExitSuccess;
}

int runAccount(const std::vector<std::string>& args) {
  if (!args.empty()) return usageError("account", "unexpected argument '" + args[0] + "'");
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
