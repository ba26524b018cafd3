#include "Classes/service/KLMivlakTransaction.h"

#include "Classes/core/KLSettings.h"
#include "Classes/service/KLMivlakSession.h"
#include "Classes/service/KLNetworkLog.h"
#include "Platform/base/Assert.h"
#include "Platform/base/MainThread.h"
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
    : session_(std::move(session)), xmlParser_(std::move(xmlParser)) {
  KL_ASSERT_MAIN_THREAD();
  KL_ASSERT(session_ && xmlParser_);
}

KLMivlakTransaction::~KLMivlakTransaction() {
  KL_ASSERT_MAIN_THREAD();
  xmlParser_->unscheduleParseForTarget(this);
}

std::unique_ptr<KLMivlakRequest> KLMivlakTransaction::createRequest() { return nullptr; }

void KLMivlakTransaction::processResponse(const KLMivlakResponse&) {}

void KLMivlakTransaction::setTarget(const void* target, std::string actionName,
                                    std::function<void(KLMivlakTransaction&)> action) {
  KL_ASSERT_MAIN_THREAD();
  action_ = Action(target, std::move(actionName), std::move(action));
}

void KLMivlakTransaction::schedule() {
  KL_ASSERT_MAIN_THREAD();
  KL_ASSERT(!weak_from_this().expired());
  if (done_ || request_) return;
  session_->scheduleTransaction(shared_from_this());
}

void KLMivlakTransaction::execute() {
  KL_ASSERT_MAIN_THREAD();
  KL_ASSERT(!weak_from_this().expired());
  if (done_ || request_) return;
  self_ = shared_from_this();
  std::unique_ptr<KLMivlakRequest> request = createRequest();
  // Every form post (sign-in, account creation and update, uploads, covers, shares) is refused
  // when a field would break out of its part.
  if (request && request->hasUnsafeFormField()) request.reset();
  request_ = std::move(request);
  if (!request_) {
    // Reported from the run loop, like every other outcome, never from inside execute().
    base::RunLoop::main().post([self = shared_from_this()] { self->fail(); });
    return;
  }
  request_->setTimeoutInterval(timeoutInterval_);
  request_->setDelegate(this);
  request_->setTransport(session_->transport());
  request_->execute();
}

void KLMivlakTransaction::stopWork() {
  if (request_) request_->cancel();
  xmlParser_->unscheduleParseForTarget(this);
}

void KLMivlakTransaction::cancel() {
  KL_ASSERT_MAIN_THREAD();
  if (done_) return;
  auto self = shared_from_this();
  session_->cancelTransaction(*this);
  stopWork();
  done_ = true;
  if (scheduled_) session_->transactionCompleted(*this);
  self_.reset();
}

void KLMivlakTransaction::fail() {
  KL_ASSERT_MAIN_THREAD();
  if (done_) return;
  auto self = shared_from_this();
  self_.reset();
  stopWork();
  error_ = KLMivlakError::sessionFailure();
  done_ = true;
  if (scheduled_) session_->transactionCompleted(*this);
  callTarget();
}

std::optional<std::string> KLMivlakTransaction::apiError() const {
  KL_ASSERT_MAIN_THREAD();
  return response_ ? response_->errorCode() : std::nullopt;
}

std::optional<std::string> KLMivlakTransaction::apiErrorDescription() const {
  KL_ASSERT_MAIN_THREAD();
  return response_ ? response_->errorDescription() : std::nullopt;
}

bool KLMivlakTransaction::success() const { return !error_ && response_ && response_->isStatusOK(); }

void KLMivlakTransaction::mivlakRequestDidReceiveResponse(KLMivlakRequest&,
                                                          int64_t didReceiveTotalByteCount) {
  KL_ASSERT_MAIN_THREAD();
  if (progressDelegate_)
    progressDelegate_->mivlakTransactionDidReceiveBytes(*this, 0, didReceiveTotalByteCount);
}

void KLMivlakTransaction::mivlakRequestDidReceiveData(KLMivlakRequest&, int64_t didReceiveByteCount,
                                                      int64_t ofTotalByteCount) {
  KL_ASSERT_MAIN_THREAD();
  if (progressDelegate_)
    progressDelegate_->mivlakTransactionDidReceiveBytes(*this, didReceiveByteCount, ofTotalByteCount);
}

void KLMivlakTransaction::mivlakRequestDidSendData(KLMivlakRequest&, int64_t sentByteCount,
                                                   int64_t ofTotalByteCount) {
  KL_ASSERT_MAIN_THREAD();
  if (progressDelegate_)
    progressDelegate_->mivlakTransactionDidSendBytes(*this, sentByteCount, ofTotalByteCount);
}

void KLMivlakTransaction::mivlakRequestDidSucceed(KLMivlakRequest& request,
                                                  const base::Data& didSucceedWithData,
                                                  const std::string& mimeType,
                                                  const std::optional<std::string>& lastModified,
                                                  int32_t statusCode) {
  KL_ASSERT_MAIN_THREAD();
  if (done_) return;
  auto self = shared_from_this();
  if (session_->settings().logNetwork()) {
    std::string text(didSucceedWithData.begin(), didSucceedWithData.end());
    text = KLNetworkLog::maskElements(text, {"auth_ticket", "auth_ticket_nonce", "password"});
    maskOccurrences(text, session_->ticket());
    maskOccurrences(text, session_->ticketNonce());
    KLNetworkLog::write("response: (length = " + std::to_string(didSucceedWithData.size()) + ") " +
                        KLNetworkLog::textOrNull(text));
  }
  if (progressDelegate_) {
    int64_t total = request.totalByteCount();
    progressDelegate_->mivlakTransactionDidReceiveBytes(*this, total, total);
    if (done_) return;
  }
  if (statusCode >= 300 && statusCode < 400 && statusCode != 304) {
    // Redirects are never followed (the ticket would go along to wherever they lead); the call
    // fails as a transport failure that says why, not as an answer nobody understands.
    mivlakRequestDidFail(
        request, net::makeTransportError(net::TransportErrorKind::BadResponse,
                                         "The service answered with a redirect (HTTP " +
                                             std::to_string(statusCode) + "), which is not followed."));
  } else if (statusCode == 304) {
    receivedResponse(KLMivlakResponse::withStatusCode(304));
  } else if (mimeType == "image/jpeg" && statusCode >= 200 && statusCode < 300) {
    receivedResponse(KLMivlakResponse::withImageData(didSucceedWithData, lastModified));
  } else if (mimeType == "image/jpeg") {
    // A picture sent with an error status (a placeholder) is not the photo asked for.
    receivedResponse(KLMivlakResponse::withStatusCode(statusCode));
  } else {
    xmlParser_->scheduleParseOfData(didSucceedWithData, this,
                                    [this](KLXmlParser::Tree tree) { onParseFinished(std::move(tree)); });
  }
}

void KLMivlakTransaction::mivlakRequestDidFail(KLMivlakRequest&,
                                               const net::TransportError& didFailWithError) {
  KL_ASSERT_MAIN_THREAD();
  if (done_) return;
  auto self = shared_from_this();
  self_.reset();
  error_ = KLMivlakError::fromTransport(didFailWithError);
  done_ = true;
  if (scheduled_) session_->transactionCompleted(*this);
  callTarget();
  session_->transactionFailed(*this);
}

void KLMivlakTransaction::onParseFinished(KLXmlParser::Tree tree) {
  KL_ASSERT_MAIN_THREAD();
  if (done_) return;
  receivedResponse(std::make_shared<KLMivlakResponse>(std::move(tree)));
}

void KLMivlakTransaction::receivedResponse(std::shared_ptr<KLMivlakResponse> response) {
  KL_ASSERT_MAIN_THREAD();
  if (done_) return;
  auto self = shared_from_this();
  self_.reset();
  response_ = std::move(response);
  done_ = true;
  processResponse(*response_);
  if (scheduled_) session_->transactionCompleted(*this);
  auto code = apiError();
  auto description = apiErrorDescription();
  if (code && description) session_->transactionReceivedAPIError(*this, *code, *description);
  callTarget();
}

void KLMivlakTransaction::callTarget() {
  if (!action_) return;
  Action action = action_;
  action(*this);
}
