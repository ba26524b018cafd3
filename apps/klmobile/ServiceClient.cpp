#include "apps/klmobile/ServiceClient.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "Classes/core/KLSettings.h"
#include "Platform/base/Localized.h"
#include "Platform/base/RunLoop.h"

namespace klmobile {

using base::localized;

ServiceClient::ServiceClient() : xmlParser_(std::make_shared<KLXmlParser>()) {
  xmlParser_->start();
  session_ = std::make_shared<KLMivlakSession>(KLSettings::sharedSettings().apiServer(), xmlParser_);
  session_->setDelegate(this);
}

ServiceClient::~ServiceClient() {
  session_->setDelegate(nullptr);
  session_->cancelRequestForAccountInfo(this);
}

void ServiceClient::run() {
  if (!finished_) base::RunLoop::main().run();
}

void ServiceClient::finish() {
  if (finished_) return;
  finished_ = true;
  base::RunLoop::main().quit();
}

void ServiceClient::fail(const std::string& line) {
  if (!failure_) failure_ = line;
  finish();
}

std::string ServiceClient::messageForLoginStatus(KLMivlakLoginStatus status, const KLMivlakSession& session) {
  switch (status) {
    case KLMivlakLoginStatus::NetworkFailed: {
      std::string line = localized("NoNetworkError");
      if (const auto& error = session.lastLoginError()) line += ": " + error->description;
      return line;
    }
    case KLMivlakLoginStatus::Refused:
      return localized("LoginError");
    case KLMivlakLoginStatus::NotVerified:
      return localized("AccountNotVerified") + ": " + localized("AccountNotVerifiedDescription");
    case KLMivlakLoginStatus::NotRegistered:
    case KLMivlakLoginStatus::NoPersonalDomain:
      return localized("AccountNotRegistered") + ": " + localized("AccountNotRegisteredDescription");
    case KLMivlakLoginStatus::TermsNotAccepted:
      return localized("TermsNotAccepted");
    case KLMivlakLoginStatus::None:
      break;
  }
  return localized("SignInNeeded");
}

std::string ServiceClient::messageForAPIError(const std::string& code, const std::string& description) {
  std::string message = code == "1107" ? localized("UnableToCreateAsset") : description;
  return formatted(localized("APIError"), code) + ": " + message;
}

std::string ServiceClient::messageForNetworkError(const std::optional<KLMivlakError>& error) {
  if (!error) return localized("NetworkFailed") + ": " + localized("NetworkFailedMessage");
  return formatted(localized("NetworkError"), std::to_string(error->code)) + ": " + error->description;
}

void ServiceClient::mivlakSessionAskUserForUsernameAndPassword(KLMivlakSession& session,
                                                               KLMivlakLoginStatus previousLoginStatus) {
  if (handleLoginStatus && handleLoginStatus(previousLoginStatus)) return;
  if (!loginStatus_) loginStatus_ = previousLoginStatus;
  fail(messageForLoginStatus(previousLoginStatus, session));
}

void ServiceClient::mivlakSessionTellUserAPIError(KLMivlakSession&, KLMivlakTransaction&,
                                                  const std::string& receivedAPIError,
                                                  const std::string& withDescription) {
  fail(messageForAPIError(receivedAPIError, withDescription));
}

void ServiceClient::mivlakSessionTellUserNetworkConnectionFailed(KLMivlakSession&,
                                                                 KLMivlakTransaction& transaction) {
  fail(messageForNetworkError(transaction.error()));
}

std::optional<std::string> readPassword() {
  if (const char* fromEnvironment = std::getenv("KLMOBILE_PASSWORD"); fromEnvironment && *fromEnvironment)
    return std::string(fromEnvironment);
  bool terminal = ::isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    std::fprintf(stderr, "Password: ");
    std::fflush(stderr);
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  bool read = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fprintf(stderr, "\n");
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!read || line.empty()) return std::nullopt;
  return line;
}

std::string formatted(const std::string& text, const std::string& argument) {
  return base::formatText(text, argument);
}

}  // namespace klmobile
