// Cancelling, the running count, several exchanges at once, and stopping the network thread.

#include <atomic>

#include "Platform/base/RunLoop.h"
#include "tests/net/NetTestSupport.h"

namespace nett {
namespace {

using namespace std::chrono_literals;
using net::HttpClient;

class HttpClientLifecycleTest : public NetTest {
 protected:
  HttpClientLifecycleTest() {
    server().http().Get("/quick", [](const httplib::Request& req, httplib::Response& res) {
      const size_t size = req.has_param("size") ? std::stoul(req.get_param_value("size")) : 200000;
      res.set_content(std::string(size, 'q'), "text/plain");
    });
    server().http().Get("/held",
                        [this, &gate = server().gate()](const httplib::Request&, httplib::Response& res) {
                          ++held_;
                          base::RunLoop::main().post([] {});  // wakes a runUntil waiting for held_
                          gate.waitOpen();
                          res.set_content("released", "text/plain");
                        });
    startServer();
  }
  // The handlers use held_: the server stops first.
  ~HttpClientLifecycleTest() override { server_.reset(); }

  bool runUntilHeld(int count) {
    return base::RunLoop::main().runUntil([&] { return held_ == count; }, 20s);
  }

  // Runs what is on the main loop without waiting for anything; returns how many tasks ran.
  static int drainMainLoop() {
    int ran = 0;
    while (int n = base::RunLoop::main().runPending()) ran += n;
    return ran;
  }

  std::atomic<int> held_{0};
};

TEST_F(HttpClientLifecycleTest, CancelledExchangesDeliverNothing) {
  // Cancelled at once, before the network thread took the exchange up.
  Recorder atOnce;
  auto first = start(get("/quick"), atOnce);
  first->cancel();
  EXPECT_FALSE(first->isRunning());
  EXPECT_EQ(HttpClient::shared().runningCount(), 0);

  // Cancelled while the server holds the answer: nothing was posted yet.
  Recorder whileHeld;
  auto second = start(get("/held"), whileHeld);
  ASSERT_TRUE(runUntilHeld(1));
  second->cancel();
  second->cancel();  // a second cancel changes nothing
  settle();

  // Cancelled after the whole answer was posted to the main loop, before the loop ran any of it.
  Recorder afterPosting;
  auto third = start(get("/quick"), afterPosting);
  ASSERT_TRUE(HttpClient::shared().waitUntilIdle(20s));
  third->cancel();
  EXPECT_GE(drainMainLoop(), 3);  // head, chunks and completion were waiting and were dropped

  server().gate().open();
  settle();
  EXPECT_TRUE(atOnce.events.empty());
  EXPECT_TRUE(whileHeld.events.empty());
  EXPECT_TRUE(afterPosting.events.empty());
  EXPECT_EQ(HttpClient::shared().runningCount(), 0);
}

TEST_F(HttpClientLifecycleTest, ADelegateMayCancelOrDestroyItsExchangeFromACallback) {
  struct Case {
    const char* name;
    const char* at;  // the event in which the exchange goes away
    bool destroy;
    std::vector<std::string> expected;
  } cases[] = {
      {"cancel on the head", "head", false, {"head"}},
      {"destroy on the first chunk", "data", true, {"head", "data"}},
      {"destroy on completion", "finished", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    std::unique_ptr<net::Exchange> exchange;
    recorder.onEvent = [&](const std::string& event, net::Exchange& current) {
      ASSERT_EQ(&current, exchange.get());
      if (event != c.at || !exchange) return;
      if (c.destroy)
        exchange.reset();
      else
        exchange->cancel();
    };
    exchange = start(get("/quick"), recorder);
    settle();
    if (std::string(c.at) == "finished") {
      EXPECT_TRUE(recorder.finished);
      EXPECT_TRUE(recorder.wellOrdered());
    } else {
      EXPECT_EQ(recorder.events, c.expected);
    }
    EXPECT_EQ(HttpClient::shared().runningCount(), 0);
  }
}

TEST_F(HttpClientLifecycleTest, TheRunningCountRisesAndFallsBackToZeroOnTheMainThread) {
  std::vector<int> seen;
  int observer = HttpClient::shared().addRunningCountObserver([&](int count) {
    EXPECT_TRUE(base::RunLoop::isMainThread());
    seen.push_back(count);
  });
  std::vector<Recorder> recorders(3);
  std::vector<std::unique_ptr<net::Exchange>> exchanges;
  for (Recorder& recorder : recorders) exchanges.push_back(start(get("/held"), recorder));
  EXPECT_EQ(HttpClient::shared().runningCount(), 3);
  ASSERT_TRUE(runUntilHeld(3));  // all three at the server together
  exchanges[1]->cancel();
  EXPECT_EQ(HttpClient::shared().runningCount(), 2);
  recorders[1].finished = true;  // counts as ended for the wait below

  server().gate().open();
  ASSERT_TRUE(runUntilAllEnded(recorders));
  EXPECT_EQ(HttpClient::shared().runningCount(), 0);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 2, 1, 0}));
  EXPECT_EQ(recorders[0].body, "released");
  EXPECT_EQ(recorders[2].body, "released");
  EXPECT_TRUE(recorders[1].events.empty());
  HttpClient::shared().removeRunningCountObserver(observer);
}

TEST_F(HttpClientLifecycleTest, ExchangesRunSideBySide) {
  // Three answers held by the server while three others of different sizes come and go.
  std::vector<Recorder> held(3), quick(3);
  std::vector<std::unique_ptr<net::Exchange>> exchanges;
  for (Recorder& recorder : held) exchanges.push_back(start(get("/held"), recorder));
  for (size_t i = 0; i < quick.size(); ++i)
    exchanges.push_back(start(get("/quick?size=" + std::to_string(1000 + 70000 * i)), quick[i]));
  ASSERT_TRUE(runUntilAllEnded(quick));
  ASSERT_TRUE(runUntilHeld(3)) << "at the server: " << held_ << ", first held events: "
                               << (held[0].error ? held[0].error->message
                                                 : std::to_string(held[0].events.size()));
  for (size_t i = 0; i < quick.size(); ++i) {
    ASSERT_TRUE(quick[i].finished) << quick[i].error->message;
    EXPECT_TRUE(quick[i].wellOrdered());
    EXPECT_EQ(quick[i].body, std::string(1000 + 70000 * i, 'q'));
  }
  for (const Recorder& recorder : held) EXPECT_TRUE(recorder.events.empty());

  server().gate().open();
  ASSERT_TRUE(runUntilAllEnded(held));
  for (const Recorder& recorder : held) {
    EXPECT_TRUE(recorder.wellOrdered());
    EXPECT_EQ(recorder.body, "released");
  }
}

TEST_F(HttpClientLifecycleTest, ShutdownFailsWhatRunsAndTheNextExchangeStartsAgain) {
  Recorder running;
  auto exchange = start(get("/held"), running);
  ASSERT_TRUE(runUntilHeld(1));
  HttpClient::shared().shutdown();
  ASSERT_TRUE(runUntilEnded(running));
  EXPECT_EQ(running.events, std::vector<std::string>{"failed"});
  EXPECT_EQ(running.error->kind, net::TransportErrorKind::ShutDown);
  EXPECT_EQ(HttpClient::shared().runningCount(), 0);

  Recorder next;
  auto again = start(get("/quick?size=10"), next);
  ASSERT_TRUE(runUntilEnded(next));
  EXPECT_EQ(next.body, "qqqqqqqqqq");
}

}  // namespace
}  // namespace nett
