#include "Classes/service/KLMivlakTransport.h"

#include "Platform/base/MainThread.h"
#include "Platform/net/HttpClient.h"

namespace {

class NetworkConnection : public KLMivlakConnection, private net::ExchangeDelegate {
 public:
  NetworkConnection(net::HttpRequest request, KLMivlakTransportEvents& events) : events_(events) {
    exchange_ = net::HttpClient::shared().start(std::move(request), *this);
  }

 private:
  void exchangeReceivedResponse(net::Exchange&, const net::HttpResponseHead& head) override {
    events_.transportReceivedResponse(head);
  }
  void exchangeReceivedData(net::Exchange&, std::string_view bytes) override {
    events_.transportReceivedData(bytes);
  }
  void exchangeSentBytes(net::Exchange&, int64_t sent, int64_t total) override {
    events_.transportSentBytes(sent, total);
  }
  void exchangeFinished(net::Exchange&) override { events_.transportFinished(); }
  void exchangeFailed(net::Exchange&, const net::TransportError& error) override {
    events_.transportFailed(error);
  }

  KLMivlakTransportEvents& events_;
  std::unique_ptr<net::Exchange> exchange_;  // destroyed first: cancels before events_ may go
};

class NetworkTransport : public KLMivlakTransport {
 public:
  std::unique_ptr<KLMivlakConnection> start(net::HttpRequest request,
                                            KLMivlakTransportEvents& events) override {
    KL_ASSERT_MAIN_THREAD();
    return std::make_unique<NetworkConnection>(std::move(request), events);
  }
};

}  // namespace

KLMivlakTransport& KLMivlakTransport::network() {
  static NetworkTransport transport;
  return transport;
}
