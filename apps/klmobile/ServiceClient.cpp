#include "apps/klmobile/ServiceClient.h"

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "Classes/core/KLSettings.h"
#include "Platform/base/Localized.h"
#include "Platform/base/RunLoop.h"
#include "apps/klmobile/StoredTicket.h"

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
  keepTicket();
}

void ServiceClient::keepTicket() {
  if (ticketRefused_ || !session_->hasRememberedCredentials()) {
    dropStoredTicket();
    return;
  }
  if (!session_->isLoggedIn() || session_->ticket() == adoptedTicket_) return;
  std::optional<std::string> username = session_->defaultUsername();
  if (!username) return;
  storeTicket({*username, session_->serverAddress(), *session_->accountID(), *session_->ticket(),
               *session_->ticketNonce(), secondsNow()});
}

std::optional<std::string> ServiceClient::adoptStoredTicket() {
  if (!session_->hasRememberedCredentials()) return std::nullopt;
  std::optional<StoredTicket> stored =
      storedTicketFor(session_->defaultUsername().value_or(""), session_->serverAddress(), secondsNow());
  if (!stored) return std::nullopt;
  session_->setAccountID(stored->accountID);
  session_->setTicket(stored->ticket);
  session_->setTicketNonce(stored->nonce);
  adoptedTicket_ = stored->ticket;
  watchingAdoptedTicket_ = true;
  return stored->accountID;
}

void ServiceClient::forgetRefusedTicket() {
  dropStoredTicket();
  // The calls the stores had queued were released by them (no target left); none is to run with a
  // ticket of the next sign-in.
  session_->cancelTransactionsForTarget(nullptr);
  session_->setAccountID(std::nullopt);
  session_->setTicket(std::nullopt);
  session_->setTicketNonce(std::nullopt);
  adoptedTicket_.reset();
  ticketRefused_ = false;
  resetForRetry();
}

void ServiceClient::resetForRetry() {
  watchingAdoptedTicket_ = false;
  retry_ = Retry::None;
  failure_.reset();
  loginStatus_.reset();
  finished_ = false;
}

void ServiceClient::run() {
  // Until finish(), checked after every task: no quit request is left behind for a later run.
  base::RunLoop::main().runUntil([this] { return finished_; }, std::chrono::hours(24 * 365));
}

void ServiceClient::finish() { finished_ = true; }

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
  if (isTicketRefusal(receivedAPIError)) {
    ticketRefused_ = true;
    if (watchingAdoptedTicket_ && retry_ == Retry::None) retry_ = Retry::TicketRefused;
  }
  fail(messageForAPIError(receivedAPIError, withDescription));
}

void ServiceClient::mivlakSessionTellUserNetworkConnectionFailed(KLMivlakSession&,
                                                                 KLMivlakTransaction& transaction) {
  if (watchingAdoptedTicket_ && retry_ == Retry::None) retry_ = Retry::Unreachable;
  fail(messageForNetworkError(transaction.error()));
}

bool isTicketRefusal(const std::string& apiError) {
  return apiError == "110" || apiError == "111" || apiError == "112" || apiError == "113";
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
