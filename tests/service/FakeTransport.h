#pragma once

// A transport that plays the service's part for the service client's unit tests: it answers each
// request from a table of paths, on the main run loop as the network would, or keeps it waiting
// until the test answers it by hand. It records every request it was given.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/service/KLMivlakTransport.h"

namespace klt {

struct FakeAnswer {
  int status = 200;
  std::string mimeType = "text/xml";
  std::string body;
  std::vector<net::HttpHeader> headers;
  std::optional<net::TransportErrorKind> failure;  // set: the exchange fails instead

  static FakeAnswer ok(const std::string& payload) {
    return {200, "text/xml", "<results status=\"ok\">" + payload + "</results>", {}, std::nullopt};
  }
  static FakeAnswer apiError(const std::string& code, const std::string& description, int status = 400) {
    return {status,
            "text/xml",
            "<results status=\"fail\"><code>" + code + "</code><description>" + description +
                "</description></results>",
            {},
            std::nullopt};
  }
  static FakeAnswer transportFailure(net::TransportErrorKind kind = net::TransportErrorKind::CannotConnect) {
    return {0, "", "", {}, kind};
  }
};

class FakeTransport : public KLMivlakTransport {
 public:
  struct Exchange {
    net::HttpRequest request;
    KLMivlakTransportEvents* events = nullptr;
    bool cancelled = false;
    bool answered = false;
  };

  // The answer to requests whose URL ends with path (the longest matching entry wins). Requests
  // without an answer wait for answer().
  void route(const std::string& path, FakeAnswer answer) { routes_[path] = std::move(answer); }
  void unroute(const std::string& path) { routes_.erase(path); }

  std::unique_ptr<KLMivlakConnection> start(net::HttpRequest request,
                                            KLMivlakTransportEvents& events) override;

  // Answers exchange i on the run loop (nothing happens if it was cancelled meanwhile).
  void answer(size_t i, const FakeAnswer& answer);

  const std::vector<std::shared_ptr<Exchange>>& exchanges() const { return exchanges_; }
  // The paths of every request made, after the host, in order ("v1.0/tickets/create.xml").
  std::vector<std::string> paths() const;
  size_t waiting() const;
  // Every exchange has ended: answered and delivered, or cancelled.
  bool ended() const;

 private:
  std::map<std::string, FakeAnswer> routes_;
  std::vector<std::shared_ptr<Exchange>> exchanges_;
};

}  // namespace klt
