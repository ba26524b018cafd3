/*
 * Implements the recorder's delegate callbacks, the run-loop waits and the fixture shared by the
 * net tests. Each callback stores its data in the recorder before record() appends the event name
 * and runs onEvent. settle() waits for the network thread to go idle, then drains the main loop.
 * The fixture's destructor stops the server and then settles, so callbacks left over from one test
 * are delivered before the next test begins.
 */
#include "tests/net/NetTestSupport.h"

#include "Platform/base/RunLoop.h"

namespace nett {

using namespace std::chrono_literals;

// onEvent runs last, so a callback that cancels or destroys the exchange already sees this event's
// head, chunk or error stored.
void Recorder::record(const std::string& event, net::Exchange& exchange) {
  events.push_back(event);
  if (onEvent) onEvent(event, exchange);
}

void Recorder::exchangeReceivedResponse(net::Exchange& exchange, const net::HttpResponseHead& received) {
  head = received;
  record("head", exchange);
}

void Recorder::exchangeReceivedData(net::Exchange& exchange, std::string_view bytes) {
  body.append(bytes);
  ++chunks;
  record("data", exchange);
}

void Recorder::exchangeFinished(net::Exchange& exchange) {
  finished = true;
  record("finished", exchange);
}

void Recorder::exchangeFailed(net::Exchange& exchange, const net::TransportError& failure) {
  error = failure;
  record("failed", exchange);
}

// Example: {"head","data","finished"} leaves i at 2, and the last event is "finished" with a head,
// so it is true. {"failed"} is also true. An empty list fails because i + 1 != 0, and a list
// holding only "finished" fails because it has no head.
bool Recorder::wellOrdered() const {
  size_t i = 0;
  if (i < events.size() && events[i] == "head") ++i;
  const bool hadHead = i == 1;
  while (i < events.size() && events[i] == "data") ++i;
  // Without a head, i is still 0 after the first step, so any increase can only come from leading
  // data events.
  if (!hadHead && i > 0) return false;  // data without a head
  if (i + 1 != events.size()) return false;
  return events[i] == "finished" ? hadHead : events[i] == "failed";
}

bool runUntilEnded(const Recorder& recorder) {
  return base::RunLoop::main().runUntil([&] { return recorder.ended(); }, 20s);
}

bool runUntilAllEnded(const std::vector<Recorder>& recorders) {
  return base::RunLoop::main().runUntil(
      [&] {
        for (const Recorder& r : recorders)
          if (!r.ended()) return false;
        return true;
      },
      20s);
}

// Expects the network thread to be idle within 20 s, so anything it was about to post is already
// on the main loop before the draining starts.
int settle() {
  EXPECT_TRUE(net::HttpClient::shared().waitUntilIdle(20s));
  int ran = 0;
  while (int n = base::RunLoop::main().runPending()) ran += n;
  return ran;
}

NetTest::NetTest() {
  const std::string caPath = dir_.file("trusted-ca.pem");
  writeTextFile(caPath, authority_.certificatePem());
  bundle_ = std::make_unique<klt::ScopedEnv>("KLMOBILE_CA_BUNDLE", caPath.c_str());
  server_ = std::make_unique<TestServer>(authority_.issueServerCertificate({"IP:127.0.0.1", "DNS:localhost"}),
                                         dir_.path());
}

// The server goes first so that no handler is still running when the main loop is drained.
NetTest::~NetTest() {
  server_.reset();
  // Whatever a test left running must not reach the next test.
  settle();
}

net::HttpRequest NetTest::get(const std::string& path) const {
  net::HttpRequest request;
  request.url = server_->url(path);
  request.timeout = 20s;
  return request;
}

}  // namespace nett
