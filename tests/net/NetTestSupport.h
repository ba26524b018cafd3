#pragma once

// The fixture and the event recorder shared by the tests of Platform/net.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/net/HttpClient.h"
#include "tests/net/TestPki.h"
#include "tests/net/TestServer.h"
#include "tests/support/TestSupport.h"

namespace nett {

// Records every event an exchange delivers. onEvent, when set, runs after each recorded event
// ("head", "data", "finished", "failed"), for tests that act from within a callback.
class Recorder : public net::ExchangeDelegate {
 public:
  void exchangeReceivedResponse(net::Exchange& exchange, const net::HttpResponseHead& head) override;
  void exchangeReceivedData(net::Exchange& exchange, std::string_view bytes) override;
  void exchangeFinished(net::Exchange& exchange) override;
  void exchangeFailed(net::Exchange& exchange, const net::TransportError& error) override;

  bool ended() const { return finished || error.has_value(); }
  // head, then data events, then exactly one of finished or failed, nothing after.
  bool wellOrdered() const;

  std::vector<std::string> events;
  std::optional<net::HttpResponseHead> head;
  std::string body;
  int chunks = 0;
  bool finished = false;
  std::optional<net::TransportError> error;
  std::function<void(const std::string& event, net::Exchange& exchange)> onEvent;

 private:
  void record(const std::string& event, net::Exchange& exchange);
};

// Runs the main loop until recorder has ended (at most 20 s).
bool runUntilEnded(const Recorder& recorder);
// Runs the main loop until every recorder has ended.
bool runUntilAllEnded(const std::vector<Recorder>& recorders);
// Waits until the network thread is idle, then runs every task on the main loop; returns how many ran.
int settle();

// A CA the client trusts through $KLMOBILE_CA_BUNDLE, and a server with a certificate it issued
// for 127.0.0.1 and localhost. Proxies from the environment are bypassed for the test hosts.
class NetTest : public ::testing::Test {
 protected:
  NetTest();
  ~NetTest() override;

  // The server with the trusted identity, started by the first call after handlers were added.
  TestServer& server() { return *server_; }
  void startServer() { server_->start(); }

  std::unique_ptr<net::Exchange> start(net::HttpRequest request, Recorder& recorder) {
    return net::HttpClient::shared().start(std::move(request), recorder);
  }
  net::HttpRequest get(const std::string& path) const;

  klt::TempDir dir_;
  TestCertificateAuthority authority_{"KLMobile Test CA"};
  klt::ScopedEnv noProxy_{"no_proxy", "127.0.0.1,localhost"};
  std::unique_ptr<klt::ScopedEnv> bundle_;
  std::unique_ptr<TestServer> server_;
};

}  // namespace nett
