// The session's queue against the local service: one serial call at a time, urgent and parallel
// calls at the head, cancelling, and one transport failure failing every waiting call once.

#include <gtest/gtest.h>

#include "Classes/service/KLMivlakGetAccountTransaction.h"
#include "Classes/service/KLMivlakGetVersionTransaction.h"
#include "tests/integration/ServiceFixture.h"

namespace {

using klt::ServiceIntegrationTest;

// A call to a port of 127.0.0.1 of the test's choosing: one that refuses connections, or one that
// never answers (the call then runs until it is cancelled).
class UnreachableCall : public KLMivlakTransaction {
 public:
  UnreachableCall(int port, std::shared_ptr<KLMivlakSession> session, std::shared_ptr<KLXmlParser> parser)
      : KLMivlakTransaction(std::move(session), std::move(parser)), port_(port) {}
  std::unique_ptr<KLMivlakRequest> createRequest() override {
    return std::make_unique<KLMivlakRequest>(
        "https://127.0.0.1:" + std::to_string(port_) + "/v1.0/version.xml", std::nullopt, std::nullopt);
  }

 private:
  int port_;
};

class QueueTest : public ServiceIntegrationTest {
 protected:
  void SetUp() override { ASSERT_EQ(signInFromForm("demo@example.com", "demo1234"), std::nullopt); }

  std::shared_ptr<KLMivlakTransaction> call(const std::string& name, int priority = 1,
                                            bool parallel = false) {
    auto t = std::make_shared<KLMivlakGetVersionTransaction>(session_, parser_);
    t->setPriority(priority);
    t->setRunsInParallel(parallel);
    t->setTarget(this, "done", [this, name](KLMivlakTransaction& done) {
      finished.push_back(name + (done.success() ? "" : "!"));
      started.push_back(startedNow());
    });
    calls[name] = t;
    return t;
  }
  // The calls that have started, by name, at this moment.
  std::string startedNow() {
    std::string names;
    for (const auto& [name, t] : calls)
      if (t->hasExecuted()) names += name;
    return names;
  }

  std::map<std::string, std::shared_ptr<KLMivlakTransaction>> calls;
  std::vector<std::string> finished;
  std::vector<std::string> started;
};

TEST_F(QueueTest, SerialCallsRunOneAtATimeUrgentAndParallelOnesFirst) {
  // A serial call that never gets an answer holds the one serial place.
  klt::IdlePort silent(true);
  auto a = std::make_shared<UnreachableCall>(silent.port(), session_, parser_);
  calls["A"] = a;
  a->schedule();
  ASSERT_TRUE(runUntil([&] { return a->hasExecuted(); }));
  call("B")->schedule();
  call("C")->schedule();
  call("D", 2)->schedule();
  call("E", 1, true)->schedule();
  EXPECT_EQ(session_->numberOfPendingTransactions(), 4u);

  // E went to the head and ran beside A; the serial calls wait.
  ASSERT_TRUE(runUntil([&] { return finished.size() == 1; }));
  EXPECT_EQ(finished, std::vector<std::string>{"E"});
  EXPECT_EQ(started, std::vector<std::string>{"AE"});
  EXPECT_EQ(session_->numberOfPendingTransactions(), 3u);
  EXPECT_EQ(session_->numberOfTransactionsInFlight(), 1u);

  // Once A ends, D goes before B and C, each starting only after the one before has ended.
  a->cancel();
  ASSERT_TRUE(runUntil([&] { return finished.size() == 4; }));
  EXPECT_EQ(finished, (std::vector<std::string>{"E", "D", "B", "C"}));
  EXPECT_EQ(started, (std::vector<std::string>{"AE", "ADE", "ABDE", "ABCDE"}));
  EXPECT_EQ(session_->numberOfTransactionsInFlight(), 0u);
}

TEST_F(QueueTest, CancelledCallsNeverReachTheirTarget) {
  call("A")->schedule();
  ASSERT_TRUE(runUntil([&] { return calls["A"]->hasExecuted(); }));
  call("B")->schedule();
  call("C")->schedule();
  call("D")->schedule();
  calls["B"]->cancel();
  session_->cancelTransaction(*calls["C"]);
  EXPECT_EQ(session_->numberOfPendingTransactions(), 1u);
  EXPECT_EQ(session_->numberOfTransactionsInFlight(), 1u);
  ASSERT_TRUE(runUntil([&] { return finished.size() == 2; }));
  EXPECT_EQ(finished, (std::vector<std::string>{"A", "D"}));
  EXPECT_FALSE(calls["B"]->hasExecuted());
  EXPECT_FALSE(calls["C"]->hasExecuted());

  // A call cancelled while its exchange runs ends without a callback and frees its place.
  call("F")->schedule();
  call("G")->schedule();
  ASSERT_TRUE(runUntil([&] { return calls["F"]->hasExecuted(); }));
  calls["F"]->cancel();
  ASSERT_TRUE(runUntil([&] { return finished.size() == 3; }));
  EXPECT_EQ(finished.back(), "G");
  EXPECT_EQ(session_->numberOfTransactionsInFlight(), 0u);
}

TEST_F(QueueTest, OneTransportFailureFailsEveryWaitingCallOnce) {
  klt::IdlePort refusing;
  auto unreachable = std::make_shared<UnreachableCall>(refusing.port(), session_, parser_);
  std::optional<KLMivlakError> unreachableError;
  int unreachableCalls = 0;
  unreachable->setTarget(this, "done", [&](KLMivlakTransaction& t) {
    ++unreachableCalls;
    unreachableError = t.error();
  });
  unreachable->schedule();
  ASSERT_TRUE(runUntil([&] { return unreachable->hasExecuted(); }));
  call("B")->schedule();
  call("C")->schedule();
  call("D")->schedule();
  ASSERT_TRUE(runUntil([&] { return finished.size() == 3; }));

  EXPECT_EQ(unreachableCalls, 1);
  ASSERT_TRUE(unreachableError);
  EXPECT_EQ(unreachableError->domain, KLMivlakNetworkErrorDomain);
  EXPECT_EQ(delegate_.networkFailures, 1);
  EXPECT_EQ(finished, (std::vector<std::string>{"B!", "C!", "D!"}));
  for (const char* name : {"B", "C", "D"}) {
    EXPECT_FALSE(calls[name]->hasExecuted());
    EXPECT_EQ(calls[name]->error()->domain, KLMivlakErrorDomain);
    EXPECT_EQ(calls[name]->error()->code, 1);
  }
  EXPECT_EQ(session_->numberOfPendingTransactions(), 0u);
  EXPECT_TRUE(session_->isLoggedIn()) << "a transport failure does not sign out";
}

}  // namespace
