#pragma once

// What the account commands share: the XML parser and the session for the apiServer setting, the
// session's delegate that turns every sign-in status and service error into one line, reading the
// password, and driving the main run loop until an outcome is known.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Classes/service/KLMivlakSession.h"
#include "Classes/service/KLXmlParser.h"

namespace klmobile {

class ServiceClient : public KLMivlakSessionDelegate {
 public:
  ServiceClient();
  ~ServiceClient() override;

  KLMivlakSession& session() { return *session_; }
  const std::shared_ptr<KLMivlakSession>& sharedSession() { return session_; }
  const std::shared_ptr<KLXmlParser>& xmlParser() { return xmlParser_; }

  // Runs the main loop until finish() or fail() was called.
  void run();
  void finish();
  // Ends with this failure line, unless an earlier failure was reported.
  void fail(const std::string& line);
  const std::optional<std::string>& failure() const { return failure_; }
  // The status of the session's first request for credentials, if it asked.
  const std::optional<KLMivlakLoginStatus>& loginStatus() const { return loginStatus_; }
  // Consulted when the session asks for credentials: true when the command takes care of the
  // status itself (signs in again), so that it is not a failure.
  std::function<bool(KLMivlakLoginStatus status)> handleLoginStatus;

  // Lines for people.
  static std::string messageForLoginStatus(KLMivlakLoginStatus status, const KLMivlakSession& session);
  static std::string messageForAPIError(const std::string& code, const std::string& description);
  static std::string messageForNetworkError(const std::optional<KLMivlakError>& error);

  void mivlakSessionAskUserForUsernameAndPassword(KLMivlakSession& session,
                                                  KLMivlakLoginStatus previousLoginStatus) override;
  void mivlakSessionTellUserAPIError(KLMivlakSession& session, KLMivlakTransaction& tellUserTransaction,
                                     const std::string& receivedAPIError,
                                     const std::string& withDescription) override;
  void mivlakSessionTellUserNetworkConnectionFailed(KLMivlakSession& session,
                                                    KLMivlakTransaction& transaction) override;

 private:
  std::shared_ptr<KLXmlParser> xmlParser_;
  std::shared_ptr<KLMivlakSession> session_;
  std::optional<std::string> failure_;
  std::optional<KLMivlakLoginStatus> loginStatus_;
  bool finished_ = false;
};

// The password from $KLMOBILE_PASSWORD, else the first line of standard input (asked for without
// echo when it is a terminal). nullopt when none was given.
std::optional<std::string> readPassword();

// text with its first "%@" or "%d" replaced by argument.
std::string formatted(const std::string& text, const std::string& argument);

}  // namespace klmobile
