#include "Classes/service/KLMivlakSession.h"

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

namespace {

// The integer at the start of text, as the path queries read numbers: leading white space, an
// optional sign, digits; 0 when there are none.
uint32_t leadingInteger(std::string_view text) {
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

KLMivlakSession::KLMivlakSession(std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakSession(KLSettings::defaultApiServer(), std::move(xmlParser)) {}

KLMivlakSession::KLMivlakSession(std::string serverAddress, std::shared_ptr<KLXmlParser> xmlParser,
                                 KLSettings& settings, base::KeyStore& keyStore)
    : _xmlParser(std::move(xmlParser)),
      _settings(&settings),
      _keyStore(&keyStore),
      _transport(&KLMivlakTransport::network()) {
  KL_ASSERT(_xmlParser);
  setServerAddress(serverAddress);
}

KLMivlakSession::~KLMivlakSession() {
  if (_queueTimer) _queueTimer->invalidate();
}

void KLMivlakSession::setServerAddress(const std::string& address) {
  _serverAddress = address;
  _baseURL = "https://" + _serverAddress + "/";
}

bool KLMivlakSession::isLoggedIn() const { return _ticket && _accountID && _ticketNonce; }

// ---- Remembered credentials

std::optional<std::string> KLMivlakSession::defaultUsername() const { return _settings->defaultUsername(); }

void KLMivlakSession::setDefaultUsername(const std::optional<std::string>& username) {
  _settings->setDefaultUsername(username);
}

bool KLMivlakSession::hasRememberedCredentials() const {
  auto username = defaultUsername();
  if (!username || username->empty()) return false;
  return KLKeychainItem(username, KLMivlakSessionService(), *_keyStore).password().has_value();
}

void KLMivlakSession::rememberUsername(const std::string& username, const std::string& password) {
  setDefaultUsername(username);
  KLKeychainItem(username, KLMivlakSessionService(), *_keyStore).setPassword(password);
}

void KLMivlakSession::forgetUsernameAndPassword() {
  auto username = defaultUsername();
  if (!username) return;
  KLKeychainItem(username, KLMivlakSessionService(), *_keyStore).setPassword(std::nullopt);
  setDefaultUsername(std::nullopt);
}

// ---- Sign-in

void KLMivlakSession::loginForceUI(bool force, int previousLoginStatus) {
  auto username = defaultUsername();
  auto password = KLKeychainItem(username, KLMivlakSessionService(), *_keyStore).password();
  if (force || !password) {
    if (_delegate) _delegate->mivlakSessionAskUserForUsernameAndPassword(*this, previousLoginStatus);
    return;
  }
  startLogin(*username, *password, LoginContext{false, false});
}

void KLMivlakSession::userGaveUsername(const std::string& username, const std::string& password,
                                       const std::optional<std::string>& serverAddress, bool tosAccepted) {
  if (serverAddress) setServerAddress(*serverAddress);
  rememberUsername(username, password);
  startLogin(username, password, LoginContext{true, tosAccepted});
}

void KLMivlakSession::startLogin(const std::string& username, const std::string& password,
                                 LoginContext context) {
  auto call =
      std::make_shared<KLMivlakCreateTicketTransaction>(username, password, shared_from_this(), _xmlParser);
  runStep(call, context, "onFinishLogin", &KLMivlakSession::onFinishLogin);
}

void KLMivlakSession::runStep(std::shared_ptr<KLMivlakTransaction> step, const std::any& context,
                              const char* actionName, void (KLMivlakSession::*action)(KLMivlakTransaction&)) {
  step->setTarget(this, actionName, [this, action](KLMivlakTransaction& t) { (this->*action)(t); });
  step->setContext(context);
  step->execute();
}

void KLMivlakSession::clearSignIn() {
  _accountID.reset();
  _ticket.reset();
  _ticketNonce.reset();
  _serverVersion.reset();
  _serverBuildNumber = 0;
}

void KLMivlakSession::onFinishLogin(KLMivlakTransaction& transaction) {
  auto& call = static_cast<KLMivlakCreateTicketTransaction&>(transaction);
  _lastLoginError = call.error();
  // An answer that says "ok" without all three credentials cannot sign anyone in.
  bool complete = call.ticket() && call.accountID() && call.ticketNonce();
  if (!call.success() || !complete) {
    int status = KLMivlakLoginStatusRefused;
    auto code = call.apiError();
    if (call.error())
      status = KLMivlakLoginStatusNetworkFailed;
    else if (code == "1017")
      status = KLMivlakLoginStatusNotVerified;
    else if (code == "1018")
      status = KLMivlakLoginStatusNotRegistered;
    loginForceUI(true, status);
    return;
  }
  _accountID = call.accountID();
  _ticket = call.ticket();
  _ticketNonce = call.ticketNonce();
  _serverVersion.reset();
  _serverBuildNumber = 0;

  const auto& context = std::any_cast<const LoginContext&>(call.context());
  auto account = std::make_shared<KLAccount>(_accountID);
  if (context.tosAccepted && _tosVersionAvailable != 0 && _tosVersionAvailable != _tosVersionAccepted) {
    account->email = call.email();
    account->password = call.password();
    account->tosVersion = _tosVersionAvailable;
    runStep(std::make_shared<KLMivlakUpdateAccountTransaction>(account, shared_from_this(), _xmlParser),
            call.context(), "onUpdateAccount", &KLMivlakSession::onUpdateAccount);
  } else {
    runStep(std::make_shared<KLMivlakGetAccountTransaction>(account, shared_from_this(), _xmlParser),
            call.context(), "onGetAccount", &KLMivlakSession::onGetAccount);
  }
}

void KLMivlakSession::onUpdateAccount(KLMivlakTransaction& transaction) {
  auto& update = static_cast<KLMivlakUpdateAccountTransaction&>(transaction);
  runStep(std::make_shared<KLMivlakGetAccountTransaction>(update.account(), shared_from_this(), _xmlParser),
          update.context(), "onGetAccount", &KLMivlakSession::onGetAccount);
}

void KLMivlakSession::onGetAccount(KLMivlakTransaction& transaction) {
  auto& fetch = static_cast<KLMivlakGetAccountTransaction&>(transaction);
  _tosVersionAccepted = fetch.success() ? fetch.account()->tosVersion : 0;
  const auto& context = std::any_cast<const LoginContext&>(fetch.context());
  const auto& domain = fetch.account()->personalDomain;
  if (context.loginFromUser && fetch.success() && (!domain || domain->empty())) {
    clearSignIn();
    loginForceUI(true, KLMivlakLoginStatusNoPersonalDomain);
    return;
  }
  runStep(std::make_shared<KLMivlakGetTOSVersionTransaction>(shared_from_this(), _xmlParser), fetch.context(),
          "onGetTOSVersion", &KLMivlakSession::onGetTOSVersion);
}

void KLMivlakSession::onGetTOSVersion(KLMivlakTransaction& transaction) {
  auto& terms = static_cast<KLMivlakGetTOSVersionTransaction&>(transaction);
  _tosVersionAvailable = terms.tosVersion();
  if (_tosVersionAccepted < _tosVersionAvailable) {
    clearSignIn();
    loginForceUI(true, KLMivlakLoginStatusTermsNotAccepted);
    return;
  }
  runStep(std::make_shared<KLMivlakGetVersionTransaction>(shared_from_this(), _xmlParser), terms.context(),
          "onGetVersion", &KLMivlakSession::onGetVersion);
}

void KLMivlakSession::onGetVersion(KLMivlakTransaction& transaction) {
  auto& version = static_cast<KLMivlakGetVersionTransaction&>(transaction);
  if (version.success()) {
    _serverVersion = version.version();
    _serverBuildNumber = 0;
    if (_serverVersion) {
      std::vector<std::string_view> pieces;
      std::string_view text = *_serverVersion;
      for (size_t start = 0;;) {
        size_t dot = text.find('.', start);
        pieces.push_back(
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
      }
      if (pieces.size() > 2) _serverBuildNumber = leadingInteger(pieces[2]);
    }
  }
  loginSucceeded();
}

void KLMivlakSession::notifyListeners() {
  std::vector<Listener> listeners;
  listeners.swap(_loginListeners);
  for (const Listener& listener : listeners) listener(*this);
}

void KLMivlakSession::loginSucceeded() {
  notifyListeners();
  startNextTransaction();
}

void KLMivlakSession::loginFailed() {
  failQueuedTransactions();
  notifyListeners();
}

void KLMivlakSession::userCanceledLogin() { loginFailed(); }

void KLMivlakSession::logout() {
  _accountID.reset();
  _ticket.reset();
  _ticketNonce.reset();
  forgetUsernameAndPassword();
  failQueuedTransactions();
}

// ---- The queue

void KLMivlakSession::scheduleTransaction(std::shared_ptr<KLMivlakTransaction> transaction) {
  KL_ASSERT(transaction);
  for (const auto& queued : _pendingTransactions)
    if (queued == transaction) return;
  if (transaction->runsInParallel() || transaction->priority() == 2)
    _pendingTransactions.push_front(std::move(transaction));
  else
    _pendingTransactions.push_back(std::move(transaction));
  if (isLoggedIn())
    startNextTransaction();
  else
    loginForceUI(false, KLMivlakLoginStatusNone);
}

void KLMivlakSession::startNextTransaction() {
  if (_queueTimer && _queueTimer->isValid()) return;
  _queueTimer = base::Timer::schedule(std::chrono::milliseconds(10), false, [this](base::Timer&) {
    _queueTimer.reset();
    lookAtQueue();
  });
}

void KLMivlakSession::lookAtQueue() {
  if (_pendingTransactions.empty() || !isLoggedIn()) return;
  std::shared_ptr<KLMivlakTransaction> head = _pendingTransactions.front();
  if (head->isDone() || head->hasExecuted()) {  // ended or started elsewhere meanwhile
    _pendingTransactions.pop_front();
    startNextTransaction();
    return;
  }
  if (_numberOfTransactionsInFlight >= _maximumTransactionsInFlight && !head->runsInParallel()) return;
  _pendingTransactions.pop_front();
  head->setScheduled(true);
  if (!head->runsInParallel()) ++_numberOfTransactionsInFlight;
  head->execute();
  startNextTransaction();
}

void KLMivlakSession::transactionCompleted(KLMivlakTransaction& transaction) {
  if (!transaction.runsInParallel() && _numberOfTransactionsInFlight > 0) --_numberOfTransactionsInFlight;
  startNextTransaction();
}

void KLMivlakSession::failQueuedTransactions() {
  std::deque<std::shared_ptr<KLMivlakTransaction>> queued;
  queued.swap(_pendingTransactions);
  for (const auto& transaction : queued) transaction->fail();
}

void KLMivlakSession::transactionFailed(KLMivlakTransaction& transaction) {
  if (!_loginListeners.empty()) return;
  if (_delegate) _delegate->mivlakSessionTellUserNetworkConnectionFailed(*this, transaction);
  failQueuedTransactions();
}

void KLMivlakSession::transaction(KLMivlakTransaction& transaction, const std::string& receivedAPIError,
                                  const std::string& withDescription) {
  if (transaction.shouldReportAPIError() && _delegate)
    _delegate->mivlakSession(*this, transaction, receivedAPIError, withDescription);
}

void KLMivlakSession::cancelTransactionsForTarget(const void* target) {
  std::erase_if(_pendingTransactions, [target](const auto& t) { return t->target() == target; });
}

void KLMivlakSession::cancelTransaction(KLMivlakTransaction& transaction) {
  std::erase_if(_pendingTransactions, [&transaction](const auto& t) { return t.get() == &transaction; });
}

// ---- Listeners

void KLMivlakSession::requestAccountInfoWithTarget(const Listener& listener) {
  notifyAccountInfoWithTarget(listener);
  if (!isLoggedIn()) loginForceUI(false, KLMivlakLoginStatusNone);
}

void KLMivlakSession::notifyAccountInfoWithTarget(const Listener& listener) {
  if (isLoggedIn()) {
    listener(*this);
    return;
  }
  for (const Listener& registered : _loginListeners)
    if (registered.sameAs(listener)) return;
  _loginListeners.push_back(listener);
}

void KLMivlakSession::cancelRequestForAccountInfo(const void* target) {
  std::erase_if(_loginListeners, [target](const Listener& l) { return l.targets(target); });
}
