#include "Classes/service/KLMivlakTransaction.h"

#include "Classes/core/KLSettings.h"
#include "Classes/service/KLMivlakSession.h"
#include "Classes/service/KLNetworkLog.h"
#include "Platform/base/Assert.h"
#include "Platform/base/RunLoop.h"

namespace {

// Secrets of the session that an answer could echo: long enough to be masked wherever they appear.
void maskOccurrences(std::string& text, const std::optional<std::string>& secret) {
  if (!secret || secret->size() < 8) return;
  for (size_t at = text.find(*secret); at != std::string::npos;
       at = text.find(*secret, at + KLNetworkLog::kMask.size()))
    text.replace(at, secret->size(), KLNetworkLog::kMask);
}

}  // namespace

KLMivlakError KLMivlakError::sessionFailure() {
  return {KLMivlakErrorDomain, 1, "The call to the service was not made.", std::nullopt};
}

KLMivlakError KLMivlakError::fromTransport(const net::TransportError& error) {
  return {KLMivlakNetworkErrorDomain, error.curlCode, error.message, error.kind};
}

KLMivlakTransaction::KLMivlakTransaction(std::shared_ptr<KLMivlakSession> session,
                                         std::shared_ptr<KLXmlParser> xmlParser)
    : _session(std::move(session)), _xmlParser(std::move(xmlParser)) {
  KL_ASSERT(_session && _xmlParser);
}

KLMivlakTransaction::~KLMivlakTransaction() { _xmlParser->unscheduleParseForTarget(this); }

std::unique_ptr<KLMivlakRequest> KLMivlakTransaction::createRequest() { return nullptr; }

void KLMivlakTransaction::processResponse(const KLMivlakResponse&) {}

void KLMivlakTransaction::setTarget(const void* target, std::string actionName,
                                    std::function<void(KLMivlakTransaction&)> action) {
  _action = Action(target, std::move(actionName), std::move(action));
}

void KLMivlakTransaction::schedule() {
  KL_ASSERT(!weak_from_this().expired());
  if (_done || _request) return;
  _session->scheduleTransaction(shared_from_this());
}

void KLMivlakTransaction::execute() {
  KL_ASSERT(!weak_from_this().expired());
  if (_done || _request) return;
  _self = shared_from_this();
  _request = createRequest();
  if (!_request) {
    // Reported from the run loop, like every other outcome, never from inside execute().
    base::RunLoop::main().post([self = shared_from_this()] { self->fail(); });
    return;
  }
  _request->setTimeoutInterval(_timeoutInterval);
  _request->setDelegate(this);
  _request->setTransport(_session->transport());
  _request->execute();
}

void KLMivlakTransaction::stopWork() {
  if (_request) _request->cancel();
  _xmlParser->unscheduleParseForTarget(this);
}

void KLMivlakTransaction::cancel() {
  if (_done) return;
  auto self = shared_from_this();
  _session->cancelTransaction(*this);
  stopWork();
  _done = true;
  if (_scheduled) _session->transactionCompleted(*this);
  _self.reset();
}

void KLMivlakTransaction::fail() {
  if (_done) return;
  auto self = shared_from_this();
  _self.reset();
  stopWork();
  _error = KLMivlakError::sessionFailure();
  _done = true;
  if (_scheduled) _session->transactionCompleted(*this);
  callTarget();
}

std::optional<std::string> KLMivlakTransaction::apiError() const {
  return _response ? _response->errorCode() : std::nullopt;
}

std::optional<std::string> KLMivlakTransaction::apiErrorDescription() const {
  return _response ? _response->errorDescription() : std::nullopt;
}

bool KLMivlakTransaction::success() const { return !_error && _response && _response->isStatusOK(); }

void KLMivlakTransaction::mivlakRequest(KLMivlakRequest&, int64_t didReceiveTotalByteCount) {
  if (_progressDelegate) _progressDelegate->mivlakTransaction(*this, 0, didReceiveTotalByteCount);
}

void KLMivlakTransaction::mivlakRequest(KLMivlakRequest&, int64_t didReceiveByteCount,
                                        int64_t ofTotalByteCount) {
  if (_progressDelegate) _progressDelegate->mivlakTransaction(*this, didReceiveByteCount, ofTotalByteCount);
}

void KLMivlakTransaction::mivlakRequest(KLMivlakRequest& request, const base::Data& didSucceedWithData,
                                        const std::string& mimeType,
                                        const std::optional<std::string>& lastModified, int32_t statusCode) {
  if (_done) return;
  auto self = shared_from_this();
  if (_session->settings().logNetwork()) {
    std::string text(didSucceedWithData.begin(), didSucceedWithData.end());
    text = KLNetworkLog::maskElements(text, {"auth_ticket", "auth_ticket_nonce", "password"});
    maskOccurrences(text, _session->ticket());
    maskOccurrences(text, _session->ticketNonce());
    KLNetworkLog::write("response: (length = " + std::to_string(didSucceedWithData.size()) + ") " +
                        KLNetworkLog::textOrNull(text));
  }
  if (_progressDelegate) {
    int64_t total = request.totalByteCount();
    _progressDelegate->mivlakTransaction(*this, total, total);
    if (_done) return;
  }
  if (statusCode == 304) {
    receivedResponse(KLMivlakResponse::withStatusCode(304));
  } else if (mimeType == "image/jpeg") {
    receivedResponse(KLMivlakResponse::withImageData(didSucceedWithData, lastModified));
  } else {
    _xmlParser->scheduleParseOfData(didSucceedWithData, this,
                                    [this](KLXmlParser::Tree tree) { onParseFinished(std::move(tree)); });
  }
}

void KLMivlakTransaction::mivlakRequest(KLMivlakRequest&, const net::TransportError& didFailWithError) {
  if (_done) return;
  auto self = shared_from_this();
  _self.reset();
  _error = KLMivlakError::fromTransport(didFailWithError);
  _done = true;
  if (_scheduled) _session->transactionCompleted(*this);
  callTarget();
  _session->transactionFailed(*this);
}

void KLMivlakTransaction::onParseFinished(KLXmlParser::Tree tree) {
  if (_done) return;
  receivedResponse(std::make_shared<KLMivlakResponse>(std::move(tree)));
}

void KLMivlakTransaction::receivedResponse(std::shared_ptr<KLMivlakResponse> response) {
  if (_done) return;
  auto self = shared_from_this();
  _self.reset();
  _response = std::move(response);
  _done = true;
  processResponse(*_response);
  if (_scheduled) _session->transactionCompleted(*this);
  auto code = apiError();
  auto description = apiErrorDescription();
  if (code && description) _session->transaction(*this, *code, *description);
  callTarget();
}

void KLMivlakTransaction::callTarget() {
  if (!_action) return;
  Action action = _action;
  action(*this);
}
