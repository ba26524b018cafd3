#pragma once

// The application's one connection to the service. It knows the server, holds the sign-in ticket,
// runs the sign-in sequence (asking the user through its delegate when it must), and runs calls
// from one queue: one serial call at a time, while calls marked to run in parallel start at once.
//
// Sign-in: the ticket call, then the account fetch (or, when the user has just accepted newer terms
// of use, the account update first), the terms-of-use version and the server version. The session
// is signed in exactly when it holds ticket, account id and nonce. Sign-in problems come back to
// the delegate as a login status (KLMivlakLoginStatus) with a request for credentials.
//
// Credentials: the user name under the "defaultUsername" setting, the password in the key store
// item (user name, KLMivlakSessionService).
//
// Create it with std::make_shared; its transactions share it.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/core/KLSettings.h"
#include "Classes/service/KLMivlakTransaction.h"
#include "Classes/service/KLMivlakTransport.h"
#include "Classes/service/KLXmlParser.h"
#include "Platform/base/KeyStore.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/TargetAction.h"

class KLAccount;
class KLMivlakSession;

// Why the session asks for credentials.
enum class KLMivlakLoginStatus {
  None = 0,              // sign-in needed and no password stored
  NetworkFailed = 1,     // the sign-in call failed at the transport level
  Refused = 2,           // wrong e-mail or password (any other error code)
  NotVerified = 3,       // error "1017"
  NotRegistered = 4,     // error "1018"
  NoPersonalDomain = 5,  // signed in from the form, but the account has no personal domain
  TermsNotAccepted = 6,  // the service's terms of use are newer than the account's
};

// The user-facing side of the session; called on the main thread.
class KLMivlakSessionDelegate {
 public:
  virtual ~KLMivlakSessionDelegate() = default;
  // Show the sign-in form; previousLoginStatus says why.
  virtual void mivlakSessionAskUserForUsernameAndPassword(KLMivlakSession& session,
                                                          KLMivlakLoginStatus previousLoginStatus) = 0;
  // Show an error the service reported for a call.
  virtual void mivlakSessionTellUserAPIError(KLMivlakSession& session,
                                             KLMivlakTransaction& tellUserTransaction,
                                             const std::string& receivedAPIError,
                                             const std::string& withDescription) = 0;
  // Show that the network failed.
  virtual void mivlakSessionTellUserNetworkConnectionFailed(KLMivlakSession& session,
                                                            KLMivlakTransaction& transaction) = 0;
};

class KLMivlakSession : public std::enable_shared_from_this<KLMivlakSession> {
 public:
  // Told once sign-in has finished, successfully or not (ask isLoggedIn()).
  using Listener = base::TargetAction<KLMivlakSession&>;

  // The key-store service of the password: the build's service host, whatever apiServer says.
  static std::string KLMivlakSessionService();
  static constexpr const char* KLMivlakSessionDefaultUsername = "defaultUsername";

  // A session for the build's service host.
  explicit KLMivlakSession(std::shared_ptr<KLXmlParser> xmlParser);
  KLMivlakSession(std::string serverAddress, std::shared_ptr<KLXmlParser> xmlParser,
                  KLSettings& settings = KLSettings::sharedSettings(),
                  base::KeyStore& keyStore = base::KeyStore::shared());
  ~KLMivlakSession();
  KLMivlakSession(const KLMivlakSession&) = delete;
  KLMivlakSession& operator=(const KLMivlakSession&) = delete;

  const std::string& serverAddress() const { return serverAddress_; }
  void setServerAddress(const std::string& address);
  // "https://ADDRESS/"
  const std::string& baseURL() const { return baseURL_; }
  void setBaseURL(std::string baseURL) { baseURL_ = std::move(baseURL); }
  const std::optional<std::string>& ticket() const { return ticket_; }
  void setTicket(std::optional<std::string> ticket) { ticket_ = std::move(ticket); }
  const std::optional<std::string>& accountID() const { return accountID_; }
  void setAccountID(std::optional<std::string> accountID) { accountID_ = std::move(accountID); }
  const std::optional<std::string>& ticketNonce() const { return ticketNonce_; }
  void setTicketNonce(std::optional<std::string> nonce) { ticketNonce_ = std::move(nonce); }
  const std::optional<std::string>& serverVersion() const { return serverVersion_; }
  void setServerVersion(std::optional<std::string> version) { serverVersion_ = std::move(version); }
  uint32_t serverBuildNumber() const { return serverBuildNumber_; }
  void setServerBuildNumber(uint32_t buildNumber) { serverBuildNumber_ = buildNumber; }
  uint32_t maximumTransactionsInFlight() const { return maximumTransactionsInFlight_; }
  void setMaximumTransactionsInFlight(uint32_t maximum) { maximumTransactionsInFlight_ = maximum; }
  KLMivlakSessionDelegate* delegate() const { return delegate_; }
  void setDelegate(KLMivlakSessionDelegate* delegate) { delegate_ = delegate; }
  const std::shared_ptr<KLXmlParser>& xmlParser() const { return xmlParser_; }

  // The terms-of-use version the account accepted, and the service's current one (0 until read).
  int32_t tosVersionAccepted() const { return tosVersionAccepted_; }
  int32_t tosVersionAvailable() const { return tosVersionAvailable_; }
  // Serial calls started and not yet finished; calls waiting in the queue.
  uint32_t numberOfTransactionsInFlight() const { return numberOfTransactionsInFlight_; }
  size_t numberOfPendingTransactions() const { return pendingTransactions_.size(); }
  // The transport failure of the last sign-in call, if it had one (to say why status 1 came).
  const std::optional<KLMivlakError>& lastLoginError() const { return lastLoginError_; }

  KLSettings& settings() const { return *settings_; }
  KLMivlakTransport& transport() const { return *transport_; }
  void setTransport(KLMivlakTransport& transport) { transport_ = &transport; }

  bool isLoggedIn() const;
  bool hasRememberedCredentials() const;
  std::optional<std::string> defaultUsername() const;
  void setDefaultUsername(const std::optional<std::string>& username);
  void rememberUsername(const std::string& username, const std::string& password);
  void forgetUsernameAndPassword();

  // Signs in with the remembered credentials, or asks the user (always when force is true).
  void loginForceUI(bool force, KLMivlakLoginStatus previousLoginStatus);
  // Signs in with what the user typed; a given address becomes the server's.
  void userGaveUsername(const std::string& username, const std::string& password,
                        const std::optional<std::string>& serverAddress, bool tosAccepted);
  // The user gave up: every queued call fails and the listeners are told.
  void userCanceledLogin();
  // Signs out, forgets the credentials and fails every queued call; running calls finish.
  void logout();

  // Queues a call (transactions call this from schedule()).
  void scheduleTransaction(std::shared_ptr<KLMivlakTransaction> transaction);
  // Looks at the queue 0.01 s from now.
  void startNextTransaction();
  void transactionCompleted(KLMivlakTransaction& transaction);
  void transactionFailed(KLMivlakTransaction& transaction);
  void transactionReceivedAPIError(KLMivlakTransaction& transaction, const std::string& receivedAPIError,
                                   const std::string& withDescription);
  // Removes queued calls without any callback.
  void cancelTransactionsForTarget(const void* target);
  void cancelTransaction(KLMivlakTransaction& transaction);

  // Calls back once signed in, starting sign-in if needed.
  void requestAccountInfoWithTarget(const Listener& listener);
  // Calls back now when signed in, else when sign-in finishes (once per target and action).
  void notifyAccountInfoWithTarget(const Listener& listener);
  void cancelRequestForAccountInfo(const void* target);

 private:
  struct LoginContext {
    bool loginFromUser = false;
    bool tosAccepted = false;
  };

  void startLogin(const std::string& username, const std::string& password, LoginContext context);
  void lookAtQueue();
  void failQueuedTransactions();
  void clearSignIn();
  void notifyListeners();
  void onFinishLogin(KLMivlakTransaction& transaction);
  void onUpdateAccount(KLMivlakTransaction& transaction);
  void onGetAccount(KLMivlakTransaction& transaction);
  void onGetTOSVersion(KLMivlakTransaction& transaction);
  void onGetVersion(KLMivlakTransaction& transaction);
  void loginSucceeded();
  void loginFailed();
  void runStep(std::shared_ptr<KLMivlakTransaction> step, const std::any& context, const char* actionName,
               void (KLMivlakSession::*action)(KLMivlakTransaction&));

  std::optional<std::string> ticket_;
  std::optional<std::string> accountID_;
  std::optional<std::string> ticketNonce_;
  std::string baseURL_;
  std::string serverAddress_;
  std::optional<std::string> serverVersion_;
  uint32_t serverBuildNumber_ = 0;
  int32_t tosVersionAccepted_ = 0;
  int32_t tosVersionAvailable_ = 0;
  std::deque<std::shared_ptr<KLMivlakTransaction>> pendingTransactions_;
  std::vector<Listener> loginListeners_;
  // While listeners are notified: the targets that cancelled meanwhile.
  std::vector<const void*>* cancelledDuringNotification_ = nullptr;
  uint32_t numberOfTransactionsInFlight_ = 0;
  uint32_t maximumTransactionsInFlight_ = 1;
  std::shared_ptr<KLXmlParser> xmlParser_;
  KLMivlakSessionDelegate* delegate_ = nullptr;

  KLSettings* settings_;
  base::KeyStore* keyStore_;
  KLMivlakTransport* transport_;
  std::shared_ptr<base::Timer> queueTimer_;
  std::optional<KLMivlakError> lastLoginError_;
};
