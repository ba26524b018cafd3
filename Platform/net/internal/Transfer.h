#pragma once

// One exchange's libcurl easy handle on the network thread: its options, the parsing of the
// response head, the idle timeout, and the events it posts. Internal to Platform/net; network thread
// only.

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/base/ErrorOr.h"
#include "Platform/net/internal/ExchangeState.h"

namespace net {

class Transfer {
 public:
  using Clock = std::chrono::steady_clock;

  // The transfer for the exchange, ready to add to a multi handle; or the error that stops it, which
  // goes to the exchange's delegate whole (kind, libcurl's code and the sentence).
  static base::ErrorOr<std::unique_ptr<Transfer>, TransportError> create(
      std::shared_ptr<ExchangeState> state);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy() const { return easy_; }
  const std::shared_ptr<ExchangeState>& state() const { return state_; }
  bool cancelled() const { return state_->cancelled.load(); }

  // When the idle timeout runs out, if nothing moves before; Clock::time_point::max() for none.
  Clock::time_point deadline() const;

  // libcurl is done with the transfer: posts the outcome.
  void complete(CURLcode result);
  void fail(TransportError error);

 private:
  explicit Transfer(std::shared_ptr<ExchangeState> state);
  base::ErrorOr<void, TransportError> configure();
  void touch() { lastActivity_ = Clock::now(); }
  void postHead();

  static size_t headerCallback(char* data, size_t size, size_t count, void* self);
  static size_t writeCallback(char* data, size_t size, size_t count, void* self);
  static int progressCallback(void* self, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal,
                              curl_off_t upNow);
  size_t onHeaderLine(std::string_view line);
  size_t onBody(const char* data, size_t size);
  void postUploadProgress(curl_off_t sent, curl_off_t total);

  std::shared_ptr<ExchangeState> state_;
  CURL* easy_ = nullptr;
  curl_slist* requestHeaders_ = nullptr;
  char errorBuffer_[CURL_ERROR_SIZE] = {};

  std::vector<HttpHeader> responseHeaders_;
  bool headPosted_ = false;
  int64_t bodyBytes_ = 0;
  bool bodyTooLarge_ = false;

  Clock::time_point lastActivity_;
  curl_off_t lastDownNow_ = 0;
  curl_off_t lastUpNow_ = 0;
  int connectPhasesSeen_ = 0;  // connected, then TLS handshake done
  // The request body's progress last posted to the main thread, and when.
  curl_off_t upPosted_ = 0;
  Clock::time_point upPostedAt_;
};

}  // namespace net
