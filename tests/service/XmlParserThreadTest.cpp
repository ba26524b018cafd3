/*
 * Tests KLXmlParser's worker. Data scheduled with a callback per target is parsed off the main
 * thread, and each result is posted back to the main run loop in schedule order.
 * unscheduleParseForTarget must stop every later delivery to that target, whether its job is still
 * queued, being parsed or already posted. CountingPoster and GatedParse are injected into the
 * parser so a test can pause at the posting and parsing steps, and Received records what each
 * callback saw.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/service/KLDocumentPaths.h"
#include "Classes/service/KLXmlParser.h"
#include "Platform/base/RunLoop.h"

namespace {

using namespace std::chrono_literals;

base::Data bytes(const std::string& text) { return base::Data(text.begin(), text.end()); }

// Runs the main loop until every task posted before this call has run.
void drainMainLoop() {
  bool reached = false;
  // Relies on the main loop running posted tasks in order, so once this task has run, every
  // earlier one has too.
  base::RunLoop::main().post([&] { reached = true; });
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return reached; }, 10s));
}

// Posts to the main loop like the default, and lets the test wait until a number of results has
// been handed over.
class CountingPoster {
 public:
  KLXmlParser::Poster poster() {
    // Posts first and counts afterwards, so when waitForPosted returns the delivery is in the main
    // loop's queue and cannot run until the test runs that loop.
    return [this](std::function<void()> task) {
      base::RunLoop::main().post(std::move(task));
      std::lock_guard lock(mutex_);
      ++posted_;
      condition_.notify_all();
    };
  }
  void waitForPosted(int count) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(condition_.wait_for(lock, 10s, [&] { return posted_ >= count; }));
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  int posted_ = 0;
};

// What one target received, in order.
struct Received {
  std::vector<std::string> roots;  // root element name, or "nothing"
  bool allOnMainThread = true;

  KLXmlParser::Callback callback(const void* target, const std::string& label) {
    // The tree may be null when the data gives no document, which the label records as "nothing".
    return KLXmlParser::Callback(target, "parsed", [this, label](KLXmlParser::Tree tree) {
      allOnMainThread = allOnMainThread && base::RunLoop::isMainThread();
      // Records "label:results" for a results root, "label:other" for a tree with another root and
      // "label:nothing" without a tree; for example, empty data gives "2:nothing".
      auto name =
          KLDocumentPaths::objectAtPath("results/@elementName", tree ? tree->root() : KLDocumentObject());
      roots.push_back(label + ":" + (name ? std::string(*name.string()) : (tree ? "other" : "nothing")));
    });
  }
};

// Builds a results document with the given number of albums, so a large job goes first and the
// quicker jobs after it must still be delivered after it.
std::string bigListing(int albums) {
  std::string xml = "<results status=\"ok\"><albums>";
  for (int i = 0; i < albums; ++i)
    xml += "<album id=\"" + std::to_string(i) + "\"><title>Album " + std::to_string(i) + "</title></album>";
  return xml + "</albums></results>";
}

TEST(KLXmlParserWorker, DeliversEveryResultOnTheMainThreadInScheduleOrder) {
  KLXmlParser parser;
  parser.start();
  Received received;
  int targets[6];
  // After the big listing come a small results document, empty data and a cut-off document that
  // give no tree, HTML that gives another root, and an empty results element.
  parser.scheduleParseOfData(bytes(bigListing(2000)), received.callback(&targets[0], "0"));
  parser.scheduleParseOfData(bytes("<results status=\"ok\"/>"), received.callback(&targets[1], "1"));
  parser.scheduleParseOfData(bytes(""), received.callback(&targets[2], "2"));
  parser.scheduleParseOfData(bytes("<results status=\"ok\"><albums><al"),
                             received.callback(&targets[3], "3"));
  parser.scheduleParseOfData(bytes("<html>502</html>"), received.callback(&targets[4], "4"));
  parser.scheduleParseOfData(bytes("<results/>"), received.callback(&targets[5], "5"));
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return received.roots.size() == 6; }, 10s));
  std::vector<std::string> expected = {"0:results", "1:results", "2:nothing",
                                       "3:nothing", "4:other",   "5:results"};
  EXPECT_EQ(received.roots, expected);
  EXPECT_TRUE(received.allOnMainThread);
}

TEST(KLXmlParserWorker, JobsOfAnUnscheduledTargetWaitingInTheQueueAreDropped) {
  KLXmlParser parser;  // not started yet: every job stays queued
  Received a, b;
  int targetA, targetB;
  parser.scheduleParseOfData(bytes("<results/>"), a.callback(&targetA, "a"));
  parser.scheduleParseOfData(bytes("<results/>"), b.callback(&targetB, "b1"));
  parser.scheduleParseOfData(bytes("<results/>"), a.callback(&targetA, "a"));
  parser.scheduleParseOfData(bytes("<results/>"), b.callback(&targetB, "b2"));
  // Unscheduled before the worker starts, so both of a's queued jobs are removed while b's two
  // stay in order.
  parser.unscheduleParseForTarget(&targetA);
  parser.start();
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return b.roots.size() == 2; }, 10s));
  // Lets any delivery to a that was wrongly kept run before the check.
  drainMainLoop();
  EXPECT_TRUE(a.roots.empty());
  EXPECT_EQ(b.roots, (std::vector<std::string>{"b1:results", "b2:results"}));
}

TEST(KLXmlParserWorker, AResultAlreadyPostedToTheMainLoopIsNotDeliveredAfterUnscheduling) {
  CountingPoster counter;
  KLXmlParser parser(counter.poster());
  parser.start();
  Received a, b;
  int targetA, targetB;
  parser.scheduleParseOfData(bytes("<results/>"), a.callback(&targetA, "a"));
  counter.waitForPosted(1);  // the delivery sits in the main loop's queue, not yet run
  parser.unscheduleParseForTarget(&targetA);
  // b's delivery is posted after a's, so once it has run the loop has also passed a's already
  // posted delivery.
  parser.scheduleParseOfData(bytes("<results/>"), b.callback(&targetB, "b"));
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return b.roots.size() == 1; }, 10s));
  EXPECT_TRUE(a.roots.empty());
}

// A parse that holds the worker inside the parse until the test lets it go.
class GatedParse {
 public:
  // Holds the worker inside each parse until release; after release, every later job passes
  // straight through.
  KLXmlParser::ParseFunction function() {
    return [this](std::span<const uint8_t> data) {
      std::unique_lock lock(mutex_);
      parsing_ = true;
      condition_.notify_all();
      condition_.wait(lock, [&] { return released_; });
      return KLXmlParser::parseXmlData(data);
    };
  }
  void waitUntilParsing() {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(condition_.wait_for(lock, 10s, [&] { return parsing_; }));
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    condition_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool parsing_ = false;
  bool released_ = false;
};

TEST(KLXmlParserWorker, AJobUnscheduledWhileItIsParsedIsNeverDelivered) {
  GatedParse gate;
  KLXmlParser parser([](std::function<void()> task) { base::RunLoop::main().post(std::move(task)); },
                     gate.function());
  parser.start();
  Received cancelled, after;
  int targets[2];
  parser.scheduleParseOfData(bytes("<results/>"), cancelled.callback(&targets[0], "cancelled"));
  parser.scheduleParseOfData(bytes("<results/>"), after.callback(&targets[1], "after"));
  gate.waitUntilParsing();
  // The worker is inside the cancelled job's parse at this point, so the unschedule happens
  // mid-parse.
  parser.unscheduleParseForTarget(&targets[0]);
  gate.release();
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return after.roots.size() == 1; }, 10s));
  EXPECT_TRUE(cancelled.roots.empty());
}

// Unscheduling at whatever moment the worker happens to be in: the target is never called, and the
// others are, in order.
TEST(KLXmlParserWorker, UnschedulingRacesWithTheWorkerSafely) {
  KLXmlParser parser;
  parser.start();
  const base::Data big = bytes(bigListing(300));
  Received kept, cancelled;
  int targets[2];
  // Fifty rounds, each scheduling a kept job and a cancelled one and then unscheduling the latter
  // at once, so the unschedule meets the worker in varying states.
  for (int round = 0; round < 50; ++round) {
    // Deliveries run between rounds only: a delivery run before the unschedule below would be a
    // legitimate one.
    if (round % 2) base::RunLoop::main().runPending();
    parser.scheduleParseOfData(big, kept.callback(&targets[0], std::to_string(round)));
    parser.scheduleParseOfData(big, cancelled.callback(&targets[1], "cancelled"));
    parser.unscheduleParseForTarget(&targets[1]);
  }
  // Allows 30 s because 100 parses of the 300-album listing run here.
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return kept.roots.size() == 50; }, 30s));
  drainMainLoop();
  EXPECT_TRUE(cancelled.roots.empty());
  // Every kept delivery arrives, in round order.
  for (int round = 0; round < 50; ++round) EXPECT_EQ(kept.roots[round], std::to_string(round) + ":results");
}

TEST(KLXmlParserWorker, DroppingACallbackThatUnschedulesFromItsTeardownDoesNotDeadlock) {
  KLXmlParser parser;
  // A requester kept alive by its own callback, which unschedules itself when it goes away.
  struct Requester {
    KLXmlParser& parser;
    bool* destroyed;
    ~Requester() {
      parser.unscheduleParseForTarget(this);
      *destroyed = true;
    }
  };
  bool destroyed = false;
  auto requester = std::make_shared<Requester>(Requester{parser, &destroyed});
  const void* target = requester.get();
  // The callback holds the only other reference to the requester, so the parser keeps the
  // requester alive for as long as it keeps the callback.
  parser.scheduleParseOfData(bytes("<results/>"), target, [requester](KLXmlParser::Tree) {});
  requester.reset();
  // Dropping the job's callback destroys the requester, whose destructor calls
  // unscheduleParseForTarget again from inside this call. The test finishes only if that nested
  // call does not block.
  parser.unscheduleParseForTarget(target);
  EXPECT_TRUE(destroyed);
}

TEST(KLXmlParserWorker, NothingIsDeliveredAfterTheParserIsDestroyed) {
  CountingPoster counter;
  Received a;
  int target;
  {
    KLXmlParser parser(counter.poster());
    parser.start();
    parser.scheduleParseOfData(bytes("<results/>"), a.callback(&target, "a"));
    counter.waitForPosted(1);
    // This second job may still be queued or being parsed when the parser goes out of scope.
    parser.scheduleParseOfData(bytes("<results/>"), a.callback(&target, "a"));
  }
  // Runs the delivery that was posted before the parser was destroyed, which must not reach the
  // target.
  drainMainLoop();
  EXPECT_TRUE(a.roots.empty());
}

}  // namespace
