/*
 * Runs the session: credential storage through the settings and the key store, sign-in as a chain
 * of transactions where each finished step starts the next through runStep, the call queue paced
 * by a 10 ms one-shot timer, and the login listeners. All sign-in steps carry the same
 * LoginContext as their transaction context, handed on from step to step. When a step is refused,
 * the handler calls loginForceUI(true, status) so the delegate shows the form again; a chain that
 * reaches onGetVersion ends in loginSucceeded, which tells the listeners and restarts the queue.
 */
#include "Classes/service/KLMivlakSession.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "Classes/core/KLKeychainItem.h"
#include "Classes/service/KLMivlakCreateTicketTransaction.h"
#include "Classes/service/KLMivlakGetAccountTransaction.h"
#include "Classes/service/KLMivlakGetTOSVersionTransaction.h"
#include "Classes/service/KLMivlakGetVersionTransaction.h"
#include "Classes/service/KLMivlakUpdateAccountTransaction.h"
#include "Classes/store/KLAccount.h"
#include "Platform/base/Assert.h"
#include "Platform/base/MainThread.h"

namespace {

// The integer at the start of text, as the path queries read numbers: leading white space, an
// optional sign, digits; 0 when there are none.
uint32_t leadingInteger(std::string_view text) {
  // Examples: " 42x" gives 42 because from_chars stops at 'x'; "+7" gives 7, since the '+' is
  // skipped here because from_chars does not take it; "-3" parses as negative and gives 0; "abc"
  // or a number too large for int64 makes from_chars fail and gives 0; values above UINT32_MAX are
  // clamped.
  size_t i = text.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos) return 0;
  if (text[i] == '+') ++i;
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  if (error != std::errc() || value < 0) return 0;
  return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

}  // namespace

std::string KLMivlakSession::KLMivlakSessionService() { return KLSettings::defaultApiServer(); }

// Uses the default settings and key store from the full constructor.
KLMivlakSession::KLMivlakSession(std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakSession(KLSettings::defaultApiServer(), std::move(xmlParser)) {}

KLMivlakSession::KLMivlakSession(std::string serverAddress, std::shared_ptr<KLXmlParser> xmlParser,
                                 KLSettings& settings, base::KeyStore& keyStore)
    : xmlParser_(std::move(xmlParser)),
      settings_(&settings),
      keyStore_(&keyStore),
      transport_(&KLMivlakTransport::network()) {
  KL_ASSERT_MAIN_THREAD();
  KL_ASSERT(xmlParser_);
  // Going through setServerAddress also derives baseURL_, so the two start out consistent.
  setServerAddress(serverAddress);
}

KLMivlakSession::~KLMivlakSession() {
  KL_ASSERT_MAIN_THREAD();
  // The queue timer's callback captures a raw this, so a pending timer is invalidated before the
  // session goes away.
  if (queueTimer_) queueTimer_->invalidate();
}

void KLMivlakSession::setServerAddress(const std::string& address) {
  KL_ASSERT_MAIN_THREAD();
  serverAddress_ = address;
  baseURL_ = "https://" + serverAddress_ + "/";
}

bool KLMivlakSession::isLoggedIn() const {
  KL_ASSERT_MAIN_THREAD();
  // The server version plays no part; ticket, account id and nonce must all be present.
  return ticket_ && accountID_ && ticketNonce_;
}

// ---- Remembered credentials

std::optional<std::string> KLMivlakSession::defaultUsername() const {
  KL_ASSERT_MAIN_THREAD();
  return settings_->defaultUsername();
}

void KLMivlakSession::setDefaultUsername(const std::optional<std::string>& username) {
  KL_ASSERT_MAIN_THREAD();
  settings_->setDefaultUsername(username);
}

bool KLMivlakSession::hasRememberedCredentials() const {
  KL_ASSERT_MAIN_THREAD();
  auto username = defaultUsername();
  // An absent or empty user name counts as no credentials without looking in the key store.
  if (!username || username->empty()) return false;
  return KLKeychainItem(username, KLMivlakSessionService(), *keyStore_).password().has_value();
}

void KLMivlakSession::rememberUsername(const std::string& username, const std::string& password) {
  KL_ASSERT_MAIN_THREAD();
  setDefaultUsername(username);
  KLKeychainItem(username, KLMivlakSessionService(), *keyStore_).setPassword(password);
}

void KLMivlakSession::forgetUsernameAndPassword() {
  KL_ASSERT_MAIN_THREAD();
  auto username = defaultUsername();
  // The key-store item is cleared first because it is keyed by the user name that is dropped right
  // after.
  if (!username) return;
  KLKeychainItem(username, KLMivlakSessionService(), *keyStore_).setPassword(std::nullopt);
  setDefaultUsername(std::nullopt);
}

// ---- Sign-in

void KLMivlakSession::loginForceUI(bool force, KLMivlakLoginStatus previousLoginStatus) {
  KL_ASSERT_MAIN_THREAD();
  auto username = defaultUsername();
  auto password = KLKeychainItem(username, KLMivlakSessionService(), *keyStore_).password();
  // Without a delegate nothing is shown and no sign-in starts. The stored-credentials path uses
  // loginFromUser false, so onGetAccount skips the personal-domain check.
  if (force || !password) {
    if (delegate_) delegate_->mivlakSessionAskUserForUsernameAndPassword(*this, previousLoginStatus);
    return;
  }
  startLogin(*username, *password, LoginContext{false, false});
}

void KLMivlakSession::userGaveUsername(const std::string& username, const std::string& password,
                                       const std::optional<std::string>& serverAddress, bool tosAccepted) {
  KL_ASSERT_MAIN_THREAD();
  // The address changes before the ticket call is built, so that call goes to the new server; the
  // credentials are stored before the service has accepted them.
  if (serverAddress) setServerAddress(*serverAddress);
  rememberUsername(username, password);
  startLogin(username, password, LoginContext{true, tosAccepted});
}

void KLMivlakSession::startLogin(const std::string& username, const std::string& password,
                                 LoginContext context) {
  auto call =
      std::make_shared<KLMivlakCreateTicketTransaction>(username, password, shared_from_this(), xmlParser_);
  runStep(call, context, "onFinishLogin", &KLMivlakSession::onFinishLogin);
}

void KLMivlakSession::runStep(std::shared_ptr<KLMivlakTransaction> step, const std::any& context,
                              const char* actionName, void (KLMivlakSession::*action)(KLMivlakTransaction&)) {
  // Sign-in steps run with execute directly, not through scheduleTransaction, because lookAtQueue
  // does nothing until isLoggedIn. The context is set before execute so each handler can read it
  // back with any_cast.
  step->setTarget(this, actionName, [this, action](KLMivlakTransaction& t) { (this->*action)(t); });
  step->setContext(context);
  step->execute();
}

void KLMivlakSession::clearSignIn() {
  // Leaves the terms-of-use versions, the queue and the listeners as they are.
  accountID_.reset();
  ticket_.reset();
  ticketNonce_.reset();
  serverVersion_.reset();
  serverBuildNumber_ = 0;
}

void KLMivlakSession::onFinishLogin(KLMivlakTransaction& transaction) {
  auto& call = static_cast<KLMivlakCreateTicketTransaction&>(transaction);
  lastLoginError_ = call.error();
  // An answer that says "ok" without all three credentials cannot sign anyone in.
  bool complete = call.ticket() && call.accountID() && call.ticketNonce();
  if (!call.success() || !complete) {
    KLMivlakLoginStatus status = KLMivlakLoginStatus::Refused;
    auto code = call.apiError();
    // A transport error wins over any service code; "1017" maps to NotVerified, "1018" to
    // NotRegistered, and any other code, or an "ok" answer missing a credential, to Refused.
    if (call.error())
      status = KLMivlakLoginStatus::NetworkFailed;
    else if (code == "1017")
      status = KLMivlakLoginStatus::NotVerified;
    else if (code == "1018")
      status = KLMivlakLoginStatus::NotRegistered;
    // The form is shown again and the waiting listeners stay registered without being told.
    loginForceUI(true, status);
    return;
  }
  accountID_ = call.accountID();
  ticket_ = call.ticket();
  ticketNonce_ = call.ticketNonce();
  // Clears the previous server's version so a failed version call later leaves none rather than a
  // stale one.
  serverVersion_.reset();
  serverBuildNumber_ = 0;

  const auto& context = std::any_cast<const LoginContext&>(call.context());
  auto account = std::make_shared<KLAccount>(accountID_);
  // The update runs only when the user accepted terms on the form and an earlier chain already
  // read a nonzero, different service version. On a first sign-in tosVersionAvailable_ is 0, so
  // the fetch runs; onGetTOSVersion may then ask with TermsNotAccepted, and the next form with
  // tosAccepted leads here.
  if (context.tosAccepted && tosVersionAvailable_ != 0 && tosVersionAvailable_ != tosVersionAccepted_) {
    account->email = call.email();
    account->password = call.password();
    account->tosVersion = tosVersionAvailable_;
    runStep(std::make_shared<KLMivlakUpdateAccountTransaction>(account, shared_from_this(), xmlParser_),
            call.context(), "onUpdateAccount", &KLMivlakSession::onUpdateAccount);
  } else {
    runStep(std::make_shared<KLMivlakGetAccountTransaction>(account, shared_from_this(), xmlParser_),
            call.context(), "onGetAccount", &KLMivlakSession::onGetAccount);
  }
}

void KLMivlakSession::onUpdateAccount(KLMivlakTransaction& transaction) {
  auto& update = static_cast<KLMivlakUpdateAccountTransaction&>(transaction);
  // The update's outcome is not checked; the chain goes on to fetch the account and reads whatever
  // version it now holds.
  runStep(std::make_shared<KLMivlakGetAccountTransaction>(update.account(), shared_from_this(), xmlParser_),
          update.context(), "onGetAccount", &KLMivlakSession::onGetAccount);
}

void KLMivlakSession::onGetAccount(KLMivlakTransaction& transaction) {
  auto& fetch = static_cast<KLMivlakGetAccountTransaction&>(transaction);
  // A failed fetch counts as accepted version 0, so any nonzero service version then stops sign-in
  // with TermsNotAccepted.
  tosVersionAccepted_ = fetch.success() ? fetch.account()->tosVersion : 0;
  const auto& context = std::any_cast<const LoginContext&>(fetch.context());
  const auto& domain = fetch.account()->personalDomain;
  // Only a sign-in from the form checks the personal domain, and only when the fetch succeeded;
  // the credentials are cleared so the session is not signed in.
  if (context.loginFromUser && fetch.success() && (!domain || domain->empty())) {
    clearSignIn();
    loginForceUI(true, KLMivlakLoginStatus::NoPersonalDomain);
    return;
  }
  runStep(std::make_shared<KLMivlakGetTOSVersionTransaction>(shared_from_this(), xmlParser_), fetch.context(),
          "onGetTOSVersion", &KLMivlakSession::onGetTOSVersion);
}

void KLMivlakSession::onGetTOSVersion(KLMivlakTransaction& transaction) {
  auto& terms = static_cast<KLMivlakGetTOSVersionTransaction&>(transaction);
  tosVersionAvailable_ = terms.tosVersion();
  // For example accepted 2 and available 3 stops sign-in; equal versions, or a higher accepted
  // one, go on.
  if (tosVersionAccepted_ < tosVersionAvailable_) {
    clearSignIn();
    loginForceUI(true, KLMivlakLoginStatus::TermsNotAccepted);
    return;
  }
  runStep(std::make_shared<KLMivlakGetVersionTransaction>(shared_from_this(), xmlParser_), terms.context(),
          "onGetVersion", &KLMivlakSession::onGetVersion);
}

void KLMivlakSession::onGetVersion(KLMivlakTransaction& transaction) {
  auto& version = static_cast<KLMivlakGetVersionTransaction&>(transaction);
  if (version.success()) {
    serverVersion_ = version.version();
    serverBuildNumber_ = 0;
    if (serverVersion_) {
      std::vector<std::string_view> pieces;
      std::string_view text = *serverVersion_;
      for (size_t start = 0;;) {
        size_t dot = text.find('.', start);
        pieces.push_back(
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
      }
      // "4.1.237" splits into "4", "1", "237" and gives build 237; "4.1" has two pieces and keeps
      // 0; "4.1.12b" gives 12.
      if (pieces.size() > 2) serverBuildNumber_ = leadingInteger(pieces[2]);
    }
  }
  // Sign-in succeeds even when the version call failed; the version then stays unset and the build
  // number 0.
  loginSucceeded();
}

void KLMivlakSession::notifyListeners() {
  std::vector<Listener> listeners;
  // Swapping out the list means a listener that registers during the round lands in a fresh list
  // for the next round, and each listener here is called once.
  listeners.swap(loginListeners_);
  // A listener that leaves during the round (a screen going away because of an earlier one) is not
  // called after it has gone.
  std::vector<const void*> cancelled;
  // Saving the outer pointer lets a nested round keep its own cancelled list, restored when it
  // ends.
  std::vector<const void*>* outer = cancelledDuringNotification_;
  cancelledDuringNotification_ = &cancelled;
  for (const Listener& listener : listeners) {
    if (std::find(cancelled.begin(), cancelled.end(), listener.target()) != cancelled.end()) continue;
    listener(*this);
  }
  cancelledDuringNotification_ = outer;
}

void KLMivlakSession::loginSucceeded() {
  notifyListeners();
  startNextTransaction();
}

void KLMivlakSession::loginFailed() {
  // Queued calls fail before the listeners run, so they see an empty queue.
  failQueuedTransactions();
  notifyListeners();
}

void KLMivlakSession::userCanceledLogin() {
  KL_ASSERT_MAIN_THREAD();
  loginFailed();
}

void KLMivlakSession::logout() {
  KL_ASSERT_MAIN_THREAD();
  // Running calls, the server version and the listeners are left as they are.
  accountID_.reset();
  ticket_.reset();
  ticketNonce_.reset();
  forgetUsernameAndPassword();
  failQueuedTransactions();
}

// ---- The queue

void KLMivlakSession::scheduleTransaction(std::shared_ptr<KLMivlakTransaction> transaction) {
  KL_ASSERT_MAIN_THREAD();
  KL_ASSERT(transaction);
  for (const auto& queued : pendingTransactions_)
    if (queued == transaction) return;
  // Parallel and priority 2 calls go to the front, the rest in arrival order: with A and B queued,
  // a priority 2 call C gives C, A, B.
  if (transaction->runsInParallel() || transaction->priority() == 2)
    pendingTransactions_.push_front(std::move(transaction));
  else
    pendingTransactions_.push_back(std::move(transaction));
  // While signed out the call only waits; loginForceUI tries stored credentials or asks, and
  // loginSucceeded restarts the queue.
  if (isLoggedIn())
    startNextTransaction();
  else
    loginForceUI(false, KLMivlakLoginStatus::None);
}

void KLMivlakSession::startNextTransaction() {
  KL_ASSERT_MAIN_THREAD();
  // A pending timer absorbs repeated calls. The callback resets queueTimer_ before lookAtQueue so
  // that lookAtQueue's own startNextTransaction can schedule the next look.
  if (queueTimer_ && queueTimer_->isValid()) return;
  queueTimer_ = base::Timer::schedule(std::chrono::milliseconds(10), false, [this](base::Timer&) {
    queueTimer_.reset();
    lookAtQueue();
  });
}

void KLMivlakSession::lookAtQueue() {
  // A signed-out session leaves the queue untouched.
  if (pendingTransactions_.empty() || !isLoggedIn()) return;
  std::shared_ptr<KLMivlakTransaction> head = pendingTransactions_.front();
  if (head->isDone() || head->hasExecuted()) {  // ended or started elsewhere meanwhile
    pendingTransactions_.pop_front();
    startNextTransaction();
    return;
  }
  // A serial head at the limit holds back the whole queue, including parallel calls behind it,
  // until transactionCompleted.
  if (numberOfTransactionsInFlight_ >= maximumTransactionsInFlight_ && !head->runsInParallel()) return;
  pendingTransactions_.pop_front();
  // The head leaves the queue before execute runs, and only serial calls count toward the limit.
  head->setScheduled(true);
  if (!head->runsInParallel()) ++numberOfTransactionsInFlight_;
  head->execute();
  // One call starts per look, so three parallel calls start over about 30 ms.
  startNextTransaction();
}

void KLMivlakSession::transactionCompleted(KLMivlakTransaction& transaction) {
  KL_ASSERT_MAIN_THREAD();
  // The guard keeps the counter from wrapping below zero; parallel calls were never counted.
  if (!transaction.runsInParallel() && numberOfTransactionsInFlight_ > 0) --numberOfTransactionsInFlight_;
  startNextTransaction();
}

void KLMivlakSession::failQueuedTransactions() {
  std::deque<std::shared_ptr<KLMivlakTransaction>> queued;
  // The queue is emptied first, so a call that fails and schedules new work adds to an empty queue
  // instead of to the list being failed.
  queued.swap(pendingTransactions_);
  for (const auto& transaction : queued) transaction->fail();
}

void KLMivlakSession::transactionFailed(KLMivlakTransaction& transaction) {
  KL_ASSERT_MAIN_THREAD();
  // While sign-in listeners are waiting, a failed call is neither reported nor does it fail the
  // queue.
  if (!loginListeners_.empty()) return;
  if (delegate_) delegate_->mivlakSessionTellUserNetworkConnectionFailed(*this, transaction);
  failQueuedTransactions();
}

void KLMivlakSession::transactionReceivedAPIError(KLMivlakTransaction& transaction,
                                                  const std::string& receivedAPIError,
                                                  const std::string& withDescription) {
  KL_ASSERT_MAIN_THREAD();
  if (transaction.shouldReportAPIError() && delegate_)
    delegate_->mivlakSessionTellUserAPIError(*this, transaction, receivedAPIError, withDescription);
}

void KLMivlakSession::cancelTransactionsForTarget(const void* target) {
  KL_ASSERT_MAIN_THREAD();
  // Only queued calls are removed; running ones and the in-flight count are untouched.
  std::erase_if(pendingTransactions_, [target](const auto& t) { return t->target() == target; });
}

void KLMivlakSession::cancelTransaction(KLMivlakTransaction& transaction) {
  KL_ASSERT_MAIN_THREAD();
  std::erase_if(pendingTransactions_, [&transaction](const auto& t) { return t.get() == &transaction; });
}

// ---- Listeners

void KLMivlakSession::requestAccountInfoWithTarget(const Listener& listener) {
  KL_ASSERT_MAIN_THREAD();
  notifyAccountInfoWithTarget(listener);
  // The listener is stored, or called at once, before sign-in starts, so the outcome of that
  // sign-in reaches it.
  if (!isLoggedIn()) loginForceUI(false, KLMivlakLoginStatus::None);
}

void KLMivlakSession::notifyAccountInfoWithTarget(const Listener& listener) {
  KL_ASSERT_MAIN_THREAD();
  if (isLoggedIn()) {
    listener(*this);
    return;
  }
  for (const Listener& registered : loginListeners_)
    if (registered.sameAs(listener)) return;
  loginListeners_.push_back(listener);
}

void KLMivlakSession::cancelRequestForAccountInfo(const void* target) {
  KL_ASSERT_MAIN_THREAD();
  std::erase_if(loginListeners_, [target](const Listener& l) { return l.targets(target); });
  // The current round's listeners were swapped out of loginListeners_, so the erase above misses
  // them; recording the target lets notifyListeners skip it.
  if (cancelledDuringNotification_) cancelledDuringNotification_->push_back(target);
}
