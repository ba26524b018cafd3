#include "Classes/service/KLMivlakRequest.h"

#include <strings.h>

#include <chrono>
#include <cmath>

#include "Classes/core/KLSettings.h"
#include "Classes/service/KLDeviceDescription.h"
#include "Classes/service/KLMivlakFormText.h"
#include "Classes/service/KLMivlakSession.h"
#include "Classes/service/KLNetworkLog.h"
#include "Platform/base/Assert.h"
#include "Platform/base/MainThread.h"

namespace {

int32_t gActiveCount = 0;
std::function<void(bool)> gIndicatorHandler;

const std::string& userAgent() {
  static const std::string agent = [] {
    const KLDeviceDescription& device = KLDeviceDescription::current();
    return std::string("Gliffo-Mobile(") + KLMivlakApplicationVersion + ";" + device.model + ";" +
           device.systemName + ";" + device.systemVersion + ")";
  }();
  return agent;
}

bool sameHeaderName(const std::string& a, const std::string& b) {
  return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool isSecretField(const std::string& name) { return name == "password"; }

}  // namespace

KLMivlakRequest::KLMivlakRequest(std::string fullURLString, std::optional<std::string> andTicket,
                                 std::optional<std::string> andNonce)
    : transport_(&KLMivlakTransport::network()), settings_(&KLSettings::sharedSettings()) {
  KL_ASSERT_MAIN_THREAD();
  urlRequest_.method = net::HttpMethod::Get;
  urlRequest_.url = std::move(fullURLString);
  urlRequest_.timeout = std::chrono::milliseconds(60000);
  urlRequest_.maxResponseBodyBytes = KLMivlakMaximumResponseBytes;
  responseData_.reserve(4096);
  setParameter(userAgent(), "User-Agent");
  setParameter(KLMivlakSessionClientID, "X-Client-Id");
  if (andTicket && andNonce) {
    setParameter(*andTicket, "X-Auth-Ticket");
    setParameter(*andNonce, "X-Auth-Ticket-Nonce");
  }
}

std::unique_ptr<KLMivlakRequest> KLMivlakRequest::withPath(const std::string& path,
                                                           const KLMivlakSession& session) {
  auto request =
      std::make_unique<KLMivlakRequest>(session.baseURL() + path, session.ticket(), session.ticketNonce());
  request->setSettings(session.settings());
  request->setTransport(session.transport());
  return request;
}

std::unique_ptr<KLMivlakRequest> KLMivlakRequest::withObjectName(const std::string& objectName,
                                                                 const std::string& andMethodName,
                                                                 const KLMivlakSession& andSession,
                                                                 const std::string& andFormat) {
  KL_ASSERT_MAIN_THREAD();
  return withPath("v1.0/" + objectName + "/" + andMethodName + "." + andFormat, andSession);
}

std::unique_ptr<KLMivlakRequest> KLMivlakRequest::withPartialURL(const std::string& partialURL,
                                                                 const KLMivlakSession& andSession) {
  KL_ASSERT_MAIN_THREAD();
  return withPath("v1.0/" + partialURL, andSession);
}

std::unique_ptr<KLMivlakRequest> KLMivlakRequest::withVersionedURL(const std::string& versionedURL,
                                                                   const KLMivlakSession& andSession) {
  KL_ASSERT_MAIN_THREAD();
  return withPath(versionedURL, andSession);
}

std::unique_ptr<KLMivlakRequest> KLMivlakRequest::withURLString(const std::string& urlString,
                                                                const KLMivlakSession& andSession) {
  KL_ASSERT_MAIN_THREAD();
  return withPath(urlString, andSession);
}

KLMivlakRequest::~KLMivlakRequest() { cancel(); }

void KLMivlakRequest::setParameter(const std::string& value, const std::string& forKey) {
  KL_ASSERT_MAIN_THREAD();
  for (net::HttpHeader& header : urlRequest_.headers) {
    if (sameHeaderName(header.name, forKey)) {
      header.value += ", " + value;
      return;
    }
  }
  urlRequest_.headers.push_back({forKey, value});
}

void KLMivlakRequest::replaceParameter(const std::string& value, const std::string& forKey) {
  KL_ASSERT_MAIN_THREAD();
  for (net::HttpHeader& header : urlRequest_.headers) {
    if (sameHeaderName(header.name, forKey)) {
      header.value = value;
      return;
    }
  }
  urlRequest_.headers.push_back({forKey, value});
}

void KLMivlakRequest::makeIntoPOST() {
  KL_ASSERT_MAIN_THREAD();
  urlRequest_.method = net::HttpMethod::Post;
  postBoundary_ = KLMivlakPostBoundary;
  replaceParameter("multipart/form-data; boundary=" + postBoundary_, "Content-Type");
  isPost_ = true;
  bodyClosed_ = false;
  postBody_.clear();
  secretRanges_.clear();
}

void KLMivlakRequest::appendLine(std::string_view line) {
  postBody_.append(line);
  postBody_.append("\r\n");
}

void KLMivlakRequest::appendPOSTField(const std::string& name, const std::string& withContents) {
  KL_ASSERT_MAIN_THREAD();
  KL_ASSERT(isPost_ && !bodyClosed_);
  if (!KLMivlakFormValueIsSafe(name) || !KLMivlakFormValueIsSafe(withContents)) hasUnsafeFormField_ = true;
  appendLine("--" + postBoundary_);
  appendLine("Content-Disposition: form-data; name=\"" + name + "\"");
  appendLine("");
  if (isSecretField(name)) secretRanges_.emplace_back(postBody_.size(), withContents.size());
  appendLine(withContents);
}

void KLMivlakRequest::appendPOSTFile(const std::string& name, const base::Data& withContents,
                                     const std::string& fileName) {
  KL_ASSERT_MAIN_THREAD();
  KL_ASSERT(isPost_ && !bodyClosed_);
  appendLine("--" + postBoundary_);
  appendLine("Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName + "\"");
  appendLine("Content-Type: application/octet-stream");
  appendLine("");
  postBody_.append(reinterpret_cast<const char*>(withContents.data()), withContents.size());
  postBody_.append("\r\n");
}

const std::string& KLMivlakRequest::closeBody() {
  KL_ASSERT_MAIN_THREAD();
  if (isPost_ && !bodyClosed_) {
    appendLine("--" + postBoundary_ + "--");
    urlRequest_.body = postBody_;
    bodyClosed_ = true;
  }
  return urlRequest_.body;
}

double KLMivlakRequest::timeoutInterval() const {
  KL_ASSERT_MAIN_THREAD();
  return urlRequest_.timeout.count() / 1000.0;
}

void KLMivlakRequest::setTimeoutInterval(double seconds) {
  KL_ASSERT_MAIN_THREAD();
  double milliseconds = std::isfinite(seconds) ? seconds * 1000.0 : 0.0;
  if (milliseconds > 1e15) milliseconds = 1e15;
  urlRequest_.timeout = std::chrono::milliseconds(static_cast<int64_t>(milliseconds));
}

std::string KLMivlakRequest::loggedBody() const {
  if (!isPost_) return "(null)";
  std::string body = urlRequest_.body;
  // Masked from the last range to the first so that earlier offsets stay valid.
  for (auto it = secretRanges_.rbegin(); it != secretRanges_.rend(); ++it)
    body.replace(it->first, it->second, KLNetworkLog::kMask);
  return KLNetworkLog::textOrNull(body);
}

void KLMivlakRequest::execute() {
  KL_ASSERT_MAIN_THREAD();
  KL_ASSERT(!connection_);
  closeBody();
  if (settings_->logNetwork()) {
    KLNetworkLog::write("url: " + urlRequest_.url);
    KLNetworkLog::write("postData: " + loggedBody());
  }
  incrementRequestActiveCount();
  connection_ = transport_->start(urlRequest_, *this);
}

void KLMivlakRequest::cancel() {
  KL_ASSERT_MAIN_THREAD();
  if (!connection_) return;
  decrementRequestActiveCount();
  connection_.reset();
}

void KLMivlakRequest::transportReceivedResponse(const net::HttpResponseHead& head) {
  responseDataMimeType_ = head.mimeType();
  responseStatusCode_ = head.statusCode;
  responseLastModified_ = head.header("Last-Modified");
  totalByteCount_ = head.expectedContentLength;
  responseData_.clear();
  receivedByteCount_ = 0;
  if (delegate_) delegate_->mivlakRequestDidReceiveResponse(*this, totalByteCount_);
}

void KLMivlakRequest::transportReceivedData(std::string_view bytes) {
  responseData_.insert(responseData_.end(), bytes.begin(), bytes.end());
  receivedByteCount_ = static_cast<int64_t>(responseData_.size());
  if (delegate_) delegate_->mivlakRequestDidReceiveData(*this, receivedByteCount_, totalByteCount_);
}

void KLMivlakRequest::transportSentBytes(int64_t sent, int64_t total) {
  if (delegate_) delegate_->mivlakRequestDidSendData(*this, sent, total);
}

// The delegate may destroy this request (its transaction ends): nothing here touches a member after
// the delegate was called.
void KLMivlakRequest::transportFinished() {
  auto connection = std::move(connection_);
  decrementRequestActiveCount();
  if (delegate_)
    delegate_->mivlakRequestDidSucceed(*this, responseData_, responseDataMimeType_, responseLastModified_,
                                       responseStatusCode_);
}

void KLMivlakRequest::transportFailed(const net::TransportError& error) {
  auto connection = std::move(connection_);
  decrementRequestActiveCount();
  if (delegate_) delegate_->mivlakRequestDidFail(*this, error);
}

void KLMivlakRequest::incrementRequestActiveCount() {
  KL_ASSERT_MAIN_THREAD();
  if (++gActiveCount == 1 && gIndicatorHandler) gIndicatorHandler(true);
}

void KLMivlakRequest::decrementRequestActiveCount() {
  KL_ASSERT_MAIN_THREAD();
  if (gActiveCount > 0 && --gActiveCount == 0 && gIndicatorHandler) gIndicatorHandler(false);
}

int32_t KLMivlakRequest::requestActiveCount() {
  KL_ASSERT_MAIN_THREAD();
  return gActiveCount;
}

void KLMivlakRequest::setNetworkActivityIndicatorHandler(std::function<void(bool visible)> handler) {
  KL_ASSERT_MAIN_THREAD();
  gIndicatorHandler = std::move(handler);
}
