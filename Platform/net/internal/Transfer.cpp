#include "Platform/net/internal/Transfer.h"

#include <strings.h>

#include "Platform/net/TrustStore.h"
#include "Platform/net/internal/Delivery.h"

namespace net {

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<std::string> headerProblem(const HttpHeader& header) {
  if (header.name.empty()) return "A request header has an empty name.";
  for (unsigned char c : header.name)
    if (!isTokenChar(c)) return "The request header name \"" + header.name + "\" is not valid.";
  for (unsigned char c : header.value)
    if (c == '\r' || c == '\n' || c == '\0')
      return "The value of the request header \"" + header.name + "\" contains a line break or NUL.";
  return std::nullopt;
}

bool hasHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const HttpHeader& h : headers)
    if (equalIgnoringCase(h.name, name)) return true;
  return false;
}

bool hasHttpScheme(std::string_view url) {
  auto startsWith = [&](std::string_view prefix) {
    return url.size() >= prefix.size() && equalIgnoringCase(url.substr(0, prefix.size()), prefix);
  };
  return startsWith("https://") || startsWith("http://");
}

}  // namespace

Transfer::Transfer(std::shared_ptr<ExchangeState> state)
    : state_(std::move(state)), lastActivity_(Clock::now()) {}

Transfer::~Transfer() {
  if (easy_) curl_easy_cleanup(easy_);
  curl_slist_free_all(requestHeaders_);
}

base::ErrorOr<std::unique_ptr<Transfer>, TransportError> Transfer::create(
    std::shared_ptr<ExchangeState> state) {
  std::unique_ptr<Transfer> transfer(new Transfer(std::move(state)));
  KL_TRY_VOID(transfer->configure());
  return transfer;
}

base::ErrorOr<void, TransportError> Transfer::configure() {
  const HttpRequest& request = state_->request;
  auto badRequest = [](std::string message) {
    return makeTransportError(TransportErrorKind::BadRequest, message);
  };

  if (!hasHttpScheme(request.url))
    return badRequest("The URL \"" + request.url + "\" is not an http or https URL.");
  const bool sendsBody = request.method == HttpMethod::Post || request.method == HttpMethod::Put;
  if (!sendsBody && !request.body.empty())
    return badRequest("A " + std::string(methodName(request.method)) + " request cannot carry a body.");

  for (const HttpHeader& header : request.headers) {
    if (std::optional<std::string> problem = headerProblem(header)) return badRequest(*problem);
    // "Name;" is libcurl's way of sending a header with an empty value; "Name:" would remove it.
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    requestHeaders_ = curl_slist_append(requestHeaders_, line.c_str());
  }
  // libcurl would otherwise add these on its own for a body.
  if (sendsBody && !hasHeader(request.headers, "Expect"))
    requestHeaders_ = curl_slist_append(requestHeaders_, "Expect:");
  if (sendsBody && !hasHeader(request.headers, "Content-Type"))
    requestHeaders_ = curl_slist_append(requestHeaders_, "Content-Type:");

  easy_ = curl_easy_init();
  if (!easy_)
    return makeTransportError(TransportErrorKind::Other, "The network library could not start a request.");

  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy_, option, value);
  };
  set(CURLOPT_PRIVATE, static_cast<void*>(this));
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_ERRORBUFFER, errorBuffer_);
  set(CURLOPT_HTTPHEADER, requestHeaders_);
  set(CURLOPT_HEADERFUNCTION, &Transfer::headerCallback);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_WRITEFUNCTION, &Transfer::writeCallback);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_XFERINFOFUNCTION, &Transfer::progressCallback);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
  set(CURLOPT_NOPROGRESS, 0L);
  if (request.maxResponseBodyBytes >= 0)
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxResponseBodyBytes));

  switch (request.method) {
    case HttpMethod::Get:
      set(CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::Head:
      set(CURLOPT_NOBODY, 1L);
      break;
    case HttpMethod::Post:
    case HttpMethod::Put:
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      set(CURLOPT_POSTFIELDS, request.body.data());
      if (request.method == HttpMethod::Put) set(CURLOPT_CUSTOMREQUEST, "PUT");
      break;
    case HttpMethod::Delete:
      set(CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
  }

  if (std::shared_ptr<const std::string> bundle = trustedCertificateBundle(state_->extraCertificatesPath)) {
    curl_blob blob{const_cast<char*>(bundle->data()), bundle->size(), CURL_BLOB_COPY};
    set(CURLOPT_CAINFO_BLOB, &blob);
  }

  if (rc != CURLE_OK) return transportErrorFromCurl(rc, errorBuffer_);
  return {};
}

Transfer::Clock::time_point Transfer::deadline() const {
  const std::chrono::milliseconds timeout = state_->request.timeout;
  if (timeout.count() <= 0) return Clock::time_point::max();
  return lastActivity_ + timeout;
}

void Transfer::complete(CURLcode result) {
  if (result == CURLE_OK && !headPosted_) {
    // libcurl accepts a connection closed in the middle of the head; that is no answer.
    TransportError error = makeTransportError(
        TransportErrorKind::ConnectionLost, "The connection closed before the server's answer was complete.");
    error.curlCode = CURLE_PARTIAL_FILE;
    fail(std::move(error));
  } else if (result == CURLE_OK) {
    Delivery::postFinished(state_);
  } else if (bodyTooLarge_ || result == CURLE_FILESIZE_EXCEEDED) {
    fail(makeTransportError(TransportErrorKind::ResponseTooLarge,
                            "The server's answer is larger than " +
                                std::to_string(state_->request.maxResponseBodyBytes) + " bytes."));
  } else {
    fail(transportErrorFromCurl(result, errorBuffer_));
  }
}

void Transfer::fail(TransportError error) { Delivery::postFailed(state_, std::move(error)); }

void Transfer::postHead() {
  HttpResponseHead head;
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  head.statusCode = static_cast<int>(status);
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
  head.expectedContentLength = length;
  head.headers = std::move(responseHeaders_);
  responseHeaders_.clear();
  headPosted_ = true;
  Delivery::postResponse(state_, std::move(head));
}

size_t Transfer::headerCallback(char* data, size_t size, size_t count, void* self) {
  return static_cast<Transfer*>(self)->onHeaderLine(std::string_view(data, size * count));
}

size_t Transfer::writeCallback(char* data, size_t size, size_t count, void* self) {
  return static_cast<Transfer*>(self)->onBody(data, size * count);
}

int Transfer::progressCallback(void* self, curl_off_t, curl_off_t downNow, curl_off_t upTotal,
                               curl_off_t upNow) {
  Transfer* transfer = static_cast<Transfer*>(self);
  if (downNow != transfer->lastDownNow_ || upNow != transfer->lastUpNow_) {
    transfer->lastDownNow_ = downNow;
    transfer->lastUpNow_ = upNow;
    transfer->touch();
  }
  transfer->postUploadProgress(upNow, upTotal);
  // Reaching the server and finishing the TLS handshake count as progress too.
  if (transfer->connectPhasesSeen_ < 2) {
    curl_off_t connected = 0, secured = 0;
    curl_easy_getinfo(transfer->easy_, CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(transfer->easy_, CURLINFO_APPCONNECT_TIME_T, &secured);
    const int phases = (connected > 0 ? 1 : 0) + (secured > 0 ? 1 : 0);
    if (phases > transfer->connectPhasesSeen_) {
      transfer->connectPhasesSeen_ = phases;
      transfer->touch();
    }
  }
  return transfer->cancelled() ? 1 : 0;
}

void Transfer::postUploadProgress(curl_off_t sent, curl_off_t total) {
  // A few times a second is enough for a progress bar and keeps the main loop free; the last byte is
  // always told.
  constexpr auto kInterval = std::chrono::milliseconds(200);
  if (sent <= upPosted_ || total <= 0) return;
  const Clock::time_point now = Clock::now();
  if (sent < total && now - upPostedAt_ < kInterval) return;
  upPosted_ = sent;
  upPostedAt_ = now;
  Delivery::postSent(state_, sent, total);
}

size_t Transfer::onHeaderLine(std::string_view raw) {
  touch();
  if (headPosted_) return raw.size();  // trailers of a chunked body: not reported
  std::string_view line = raw;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.starts_with("HTTP/")) {
    responseHeaders_.clear();  // a new response head begins (after a 1xx answer)
  } else if (line.empty()) {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200)
      responseHeaders_.clear();  // informational: the real answer follows
    else
      postHead();
  } else if (line.front() == ' ' || line.front() == '\t') {
    if (!responseHeaders_.empty()) {  // an obsolete folded continuation line
      std::string_view more = trim(line);
      if (!more.empty()) responseHeaders_.back().value.append(" ").append(more);
    }
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    responseHeaders_.push_back(
        HttpHeader{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return raw.size();
}

size_t Transfer::onBody(const char* data, size_t size) {
  if (cancelled()) return 0;  // makes libcurl stop the transfer
  touch();
  if (size == 0) return 0;
  if (!headPosted_) postHead();
  const int64_t limit = state_->request.maxResponseBodyBytes;
  if (limit >= 0 && bodyBytes_ + static_cast<int64_t>(size) > limit) {
    bodyTooLarge_ = true;
    return 0;
  }
  bodyBytes_ += static_cast<int64_t>(size);
  Delivery::postData(state_, std::string(data, size));
  return size;
}

}  // namespace net
