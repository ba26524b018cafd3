/*
 * Stands in for the network in the service tests. start records each request as a shared Exchange,
 * and when a route's path ends the URL it schedules that answer, with the longest such path
 * winning. answer posts delivery onto the main run loop, so events reach the client only while the
 * test spins that loop. The returned connection marks its Exchange cancelled when destroyed, and
 * the posted delivery checks that flag before each event.
 */
#include "tests/service/FakeTransport.h"

#include "Platform/base/RunLoop.h"

namespace klt {

namespace {

// Holds a share of the exchange, so the cancelled flag stays readable by the posted delivery after
// this connection is gone.
class FakeConnection : public KLMivlakConnection {
 public:
  explicit FakeConnection(std::shared_ptr<FakeTransport::Exchange> exchange)
      : exchange_(std::move(exchange)) {}
  ~FakeConnection() override { exchange_->cancelled = true; }

 private:
  std::shared_ptr<FakeTransport::Exchange> exchange_;
};

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::unique_ptr<KLMivlakConnection> FakeTransport::start(net::HttpRequest request,
                                                         KLMivlakTransportEvents& events) {
  auto exchange = std::make_shared<Exchange>();
  exchange->request = std::move(request);
  exchange->events = &events;
  exchanges_.push_back(exchange);
  const FakeAnswer* best = nullptr;
  size_t bestLength = 0;
  for (const auto& [path, answer] : routes_) {
    if (endsWith(exchange->request.url, path) && path.size() >= bestLength) {
      best = &answer;
      bestLength = path.size();
    }
  }
  // The index is that of the exchange just pushed. An unmatched request stays waiting until the
  // test calls answer with its index.
  if (best) answer(exchanges_.size() - 1, *best);
  return std::make_unique<FakeConnection>(exchange);
}

void FakeTransport::answer(size_t i, const FakeAnswer& answer) {
  std::shared_ptr<Exchange> exchange = exchanges_.at(i);
  exchange->answered = true;
  base::RunLoop::main().post([exchange, answer] {
    // The connection ends with the last event; a cancelled one hears nothing.
    if (exchange->cancelled) return;
    if (answer.failure) {
      exchange->events->transportFailed(
          net::makeTransportError(*answer.failure, "The fake exchange failed."));
      return;
    }
    net::HttpResponseHead head;
    head.statusCode = answer.status;
    head.headers = answer.headers;
    if (!answer.mimeType.empty()) head.headers.push_back({"Content-Type", answer.mimeType});
    head.expectedContentLength = static_cast<int64_t>(answer.body.size());
    exchange->events->transportReceivedResponse(head);
    // Checked between events because a handler may destroy the connection, which sets cancelled.
    if (exchange->cancelled) return;
    if (!answer.body.empty()) exchange->events->transportReceivedData(answer.body);
    if (exchange->cancelled) return;
    exchange->events->transportFinished();
  });
}

std::vector<std::string> FakeTransport::paths() const {
  std::vector<std::string> out;
  for (const auto& exchange : exchanges_) {
    const std::string& url = exchange->request.url;
    size_t host = url.find("://");
    size_t slash = host == std::string::npos ? std::string::npos : url.find('/', host + 3);
    out.push_back(slash == std::string::npos ? url : url.substr(slash + 1));
  }
  return out;
}

size_t FakeTransport::waiting() const {
  size_t count = 0;
  for (const auto& exchange : exchanges_)
    if (!exchange->answered && !exchange->cancelled) ++count;
  return count;
}

// Only the connection's destructor sets cancelled, so an answered exchange counts as ended only
// once its connection is gone. A transport with no exchanges at all also reads as ended.
bool FakeTransport::ended() const {
  for (const auto& exchange : exchanges_)
    if (!exchange->cancelled) return false;
  return true;
}

}  // namespace klt
