#include "Classes/service/KLMivlakRequest.h"

#include <strings.h>

#include <chrono>
#include <cmath>

#include "Classes/core/KLSettings.h"
#include "Classes/service/KLDeviceDescription.h"
#include "Classes/service/KLMivlakSession.h"
#include "Classes/service/KLNetworkLog.h"
#include "Platform/base/Assert.h"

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
    : _transport(&KLMivlakTransport::network()), _settings(&KLSettings::sharedSettings()) {
  _urlRequest.method = net::HttpMethod::Get;
  _urlRequest.url = std::move(fullURLString);
  _urlRequest.timeout = std::chrono::milliseconds(60000);
  _urlRequest.maxResponseBodyBytes = KLMivlakMaximumResponseBytes;
  _responseData.reserve(4096);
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
  return withPath("v1.0/" + objectName + "/" + andMethodName + "." + andFormat, andSession);
}

std::unique_ptr<KLMivlakRequest> KLMivlakRequest::withPartialURL(const std::string& partialURL,
                                                                 const KLMivlakSession& andSession) {
  return withPath("v1.0/" + partialURL, andSession);
}

std::unique_ptr<KLMivlakRequest> KLMivlakRequest::withVersionedURL(const std::string& versionedURL,
                                                                   const KLMivlakSession& andSession) {
  return withPath(versionedURL, andSession);
}

std::unique_ptr<KLMivlakRequest> KLMivlakRequest::withURLString(const std::string& urlString,
                                                                const KLMivlakSession& andSession) {
  return withPath(urlString, andSession);
}

KLMivlakRequest::~KLMivlakRequest() { cancel(); }

void KLMivlakRequest::setParameter(const std::string& value, const std::string& forKey) {
  for (net::HttpHeader& header : _urlRequest.headers) {
    if (sameHeaderName(header.name, forKey)) {
      header.value += ", " + value;
      return;
    }
  }
  _urlRequest.headers.push_back({forKey, value});
}

void KLMivlakRequest::replaceParameter(const std::string& value, const std::string& forKey) {
  for (net::HttpHeader& header : _urlRequest.headers) {
    if (sameHeaderName(header.name, forKey)) {
      header.value = value;
      return;
    }
  }
  _urlRequest.headers.push_back({forKey, value});
}

void KLMivlakRequest::makeIntoPOST() {
  _urlRequest.method = net::HttpMethod::Post;
  _postBoundary = KLMivlakPostBoundary;
  replaceParameter("multipart/form-data; boundary=" + _postBoundary, "Content-Type");
  _isPost = true;
  _bodyClosed = false;
  _postBody.clear();
  _secretRanges.clear();
}

void KLMivlakRequest::appendLine(std::string_view line) {
  _postBody.append(line);
  _postBody.append("\r\n");
}

void KLMivlakRequest::appendPOSTField(const std::string& name, const std::string& withContents) {
  KL_ASSERT(_isPost && !_bodyClosed);
  appendLine("--" + _postBoundary);
  appendLine("Content-Disposition: form-data; name=\"" + name + "\"");
  appendLine("");
  if (isSecretField(name)) _secretRanges.emplace_back(_postBody.size(), withContents.size());
  appendLine(withContents);
}

void KLMivlakRequest::appendPOSTFile(const std::string& name, const base::Data& withContents,
                                     const std::string& fileName) {
  KL_ASSERT(_isPost && !_bodyClosed);
  appendLine("--" + _postBoundary);
  appendLine("Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName + "\"");
  appendLine("Content-Type: application/octet-stream");
  appendLine("");
  _postBody.append(reinterpret_cast<const char*>(withContents.data()), withContents.size());
  _postBody.append("\r\n");
}

const std::string& KLMivlakRequest::closeBody() {
  if (_isPost && !_bodyClosed) {
    appendLine("--" + _postBoundary + "--");
    _urlRequest.body = _postBody;
    _bodyClosed = true;
  }
  return _urlRequest.body;
}

double KLMivlakRequest::timeoutInterval() const { return _urlRequest.timeout.count() / 1000.0; }

void KLMivlakRequest::setTimeoutInterval(double seconds) {
  double milliseconds = std::isfinite(seconds) ? seconds * 1000.0 : 0.0;
  if (milliseconds > 1e15) milliseconds = 1e15;
  _urlRequest.timeout = std::chrono::milliseconds(static_cast<int64_t>(milliseconds));
}

std::string KLMivlakRequest::loggedBody() const {
  if (!_isPost) return "(null)";
  std::string body = _urlRequest.body;
  // Masked from the last range to the first so that earlier offsets stay valid.
  for (auto it = _secretRanges.rbegin(); it != _secretRanges.rend(); ++it)
    body.replace(it->first, it->second, KLNetworkLog::kMask);
  return KLNetworkLog::textOrNull(body);
}

void KLMivlakRequest::execute() {
  KL_ASSERT(!_connection);
  closeBody();
  if (_settings->logNetwork()) {
    KLNetworkLog::write("url: " + _urlRequest.url);
    KLNetworkLog::write("postData: " + loggedBody());
  }
  incrementRequestActiveCount();
  _connection = _transport->start(_urlRequest, *this);
}

void KLMivlakRequest::cancel() {
  if (!_connection) return;
  decrementRequestActiveCount();
  _connection.reset();
}

void KLMivlakRequest::transportReceivedResponse(const net::HttpResponseHead& head) {
  _responseDataMimeType = head.mimeType();
  _responseStatusCode = head.statusCode;
  _responseLastModified = head.header("Last-Modified");
  _totalByteCount = head.expectedContentLength;
  _responseData.clear();
  _receivedByteCount = 0;
  if (_delegate) _delegate->mivlakRequest(*this, _totalByteCount);
}

void KLMivlakRequest::transportReceivedData(std::string_view bytes) {
  _responseData.insert(_responseData.end(), bytes.begin(), bytes.end());
  _receivedByteCount = static_cast<int64_t>(_responseData.size());
  if (_delegate) _delegate->mivlakRequest(*this, _receivedByteCount, _totalByteCount);
}

// The delegate may destroy this request (its transaction ends): nothing here touches a member after
// the delegate was called.
void KLMivlakRequest::transportFinished() {
  auto connection = std::move(_connection);
  decrementRequestActiveCount();
  if (_delegate)
    _delegate->mivlakRequest(*this, _responseData, _responseDataMimeType, _responseLastModified,
                             _responseStatusCode);
}

void KLMivlakRequest::transportFailed(const net::TransportError& error) {
  auto connection = std::move(_connection);
  decrementRequestActiveCount();
  if (_delegate) _delegate->mivlakRequest(*this, error);
}

void KLMivlakRequest::incrementRequestActiveCount() {
  if (++gActiveCount == 1 && gIndicatorHandler) gIndicatorHandler(true);
}

void KLMivlakRequest::decrementRequestActiveCount() {
  if (gActiveCount > 0 && --gActiveCount == 0 && gIndicatorHandler) gIndicatorHandler(false);
}

int32_t KLMivlakRequest::requestActiveCount() { return gActiveCount; }

void KLMivlakRequest::setNetworkActivityIndicatorHandler(std::function<void(bool visible)> handler) {
  gIndicatorHandler = std::move(handler);
}
