#pragma once

// What carries a request of the service client over the network. The application uses network(),
// which runs every exchange on the process's HttpClient; tests hand a session their own transport
// to play the server's part without a network.
//
// A connection reports to its events object, on the main thread, in the order of an HTTP exchange:
// the response head, the body in chunks, then exactly one of finished or failed. Destroying the
// connection cancels the exchange: no event follows.

#include <memory>
#include <string_view>

#include "Platform/net/HttpRequest.h"
#include "Platform/net/HttpResponseHead.h"
#include "Platform/net/TransportError.h"

class KLMivlakTransportEvents {
 public:
  virtual ~KLMivlakTransportEvents() = default;
  virtual void transportReceivedResponse(const net::HttpResponseHead& head) = 0;
  virtual void transportReceivedData(std::string_view bytes) = 0;
  // Bytes of the request body sent so far, of total (a few times a second at most).
  virtual void transportSentBytes(int64_t sent, int64_t total) {}
  virtual void transportFinished() = 0;
  virtual void transportFailed(const net::TransportError& error) = 0;
};

class KLMivlakConnection {
 public:
  virtual ~KLMivlakConnection() = default;
};

class KLMivlakTransport {
 public:
  virtual ~KLMivlakTransport() = default;

  // Starts the exchange; events go to events, which must outlive the returned connection.
  virtual std::unique_ptr<KLMivlakConnection> start(net::HttpRequest request,
                                                    KLMivlakTransportEvents& events) = 0;

  // The process's HTTPS client.
  static KLMivlakTransport& network();
};
