#pragma once

// What the account commands share: the XML parser and the session for the apiServer setting, the
// session's delegate that turns every sign-in status and service error into one line, reading the
// password, and driving the main run loop until an outcome is known.
//
// The client also keeps the session's ticket between commands (StoredTicket.h): when it goes away
// signed in with a ticket of its own sign-in, that ticket is stored; when the credentials are gone
// (signed out) or the service refused the ticket, the stored one is dropped. A command may start
// from the stored ticket (adoptStoredTicket) instead of signing in; the client then watches the
// first answers for the two outcomes that undo that choice (retryReason).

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

  // Why a command that started from the stored ticket must run again: the service refused the
  // ticket (sign in, then run again) or could not be reached (run again from the caches).
  enum class Retry { None, TicketRefused, Unreachable };

  // Signs the session in with the stored ticket of the remembered user for this server, without a
  // request; the account id, or nullopt when there is no such ticket.
  std::optional<std::string> adoptStoredTicket();
  bool usesStoredTicket() const { return adoptedTicket_.has_value(); }
  Retry retryReason() const { return retry_; }
  // After a refused ticket: forgets it (here and in the key store), drops the calls still queued
  // with it and clears the outcome, ready for a sign-in.
  void forgetRefusedTicket();
  // Clears the outcome (failure, finish) for another run; the stored ticket stays but is no longer
  // watched.
  void resetForRetry();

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
  // Stores the session's ticket for the next command, or drops the stored one (see above).
  void keepTicket();

  std::shared_ptr<KLXmlParser> xmlParser_;
  std::shared_ptr<KLMivlakSession> session_;
  std::optional<std::string> failure_;
  std::optional<KLMivlakLoginStatus> loginStatus_;
  bool finished_ = false;
  std::optional<std::string> adoptedTicket_;  // the stored ticket the session was given
  bool watchingAdoptedTicket_ = false;
  bool ticketRefused_ = false;  // the service refused a ticket of this session
  Retry retry_ = Retry::None;
};

// The service's error codes for a ticket it does not take: none sent, unknown, expired, or of
// another account.
bool isTicketRefusal(const std::string& apiError);

// The password from $KLMOBILE_PASSWORD, else the first line of standard input (asked for without
// echo when it is a terminal). nullopt when none was given.
std::optional<std::string> readPassword();

// text with its first "%@" or "%d" replaced by argument.
std::string formatted(const std::string& text, const std::string& argument);

}  // namespace klmobile
