#pragma once

// An Exchange is one running HTTP request started by HttpClient::start(). Its events reach its
// delegate on the main run loop, in this order: the response head once, the body in chunks, then
// exactly one of exchangeFinished (whatever the HTTP status) or exchangeFailed (no complete
// response). Cancelling, or destroying the Exchange, ends it at once: the delegate hears nothing
// more, even of events the network thread had already handed to the loop.
//
// Main thread only. The delegate is not owned; it must outlive the Exchange or cancel it.

#include <memory>
#include <string_view>

#include "Platform/net/HttpRequest.h"
#include "Platform/net/HttpResponseHead.h"
#include "Platform/net/TransportError.h"

namespace net {

class Exchange;
struct ExchangeState;

class ExchangeDelegate {
 public:
  virtual ~ExchangeDelegate() = default;
  virtual void exchangeReceivedResponse(Exchange& exchange, const HttpResponseHead& head) {}
  virtual void exchangeReceivedData(Exchange& exchange, std::string_view bytes) {}
  // Bytes of the request body sent so far, of total: a few times a second at most while it is
  // sent, and once when all of it was.
  virtual void exchangeSentBytes(Exchange& exchange, int64_t sent, int64_t total) {}
  virtual void exchangeFinished(Exchange& exchange) = 0;
  virtual void exchangeFailed(Exchange& exchange, const TransportError& error) = 0;
};

class Exchange {
 public:
  ~Exchange();  // cancels
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Stops the exchange; no delegate call follows. Does nothing once it has ended. Safe from
  // within the delegate's own calls.
  void cancel();
  // True from start until the last event was delivered or the exchange was cancelled.
  bool isRunning() const;
  const HttpRequest& request() const;

 private:
  friend class HttpClient;
  explicit Exchange(std::shared_ptr<ExchangeState> state);
  std::shared_ptr<ExchangeState> state_;
};

}  // namespace net
