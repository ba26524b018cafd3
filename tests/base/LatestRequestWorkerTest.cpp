// The "latest request wins" worker: a newer request of a target replaces its one not yet started,
// one already running goes on, other targets keep their turn, unschedule drops exactly one target's
// work wherever it is, and stop lets the current job finish and starts no other.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/base/LatestRequestWorker.h"
#include "Platform/base/RunLoop.h"

namespace {

using namespace std::chrono_literals;
using Worker = base::LatestRequestWorker<std::string, std::string>;

// The work: records each input it takes and turns it into "done <input>". The input scheduleHeld()
// waits on the worker until release(). Every output handed to the main loop is counted.
class Bench {
 public:
  Worker::Work work() {
    return [this](std::string input) {
      std::unique_lock lock(mutex_);
      worked_.push_back(input);
      if (input == held_) {
        holding_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
      }
      return "done " + input;
    };
  }
  Worker::Poster poster() {
    return [this](std::function<void()> task) {
      base::RunLoop::main().post(std::move(task));
      std::lock_guard lock(mutex_);
      ++posted_;
      changed_.notify_all();
    };
  }
  // Schedules input for target and returns once the worker holds it.
  void scheduleHeld(Worker& worker, const std::string& input, const void* target) {
    {
      std::lock_guard lock(mutex_);
      held_ = input;
    }
    worker.schedule(input, target, delivery());
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return holding_; }));
  }
  void waitForPosted(int count) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return posted_ >= count; }));
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> worked() {
    std::lock_guard lock(mutex_);
    return worked_;
  }

  // The outputs delivered on the main thread, in order, for every target.
  std::vector<std::string> delivered;
  Worker::Delivery delivery() {
    return [this](std::string output) {
      EXPECT_TRUE(base::RunLoop::isMainThread());
      delivered.push_back(std::move(output));
    };
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> worked_;
  std::string held_;
  bool holding_ = false;
  bool released_ = false;
  int posted_ = 0;
};

// Runs the main loop until every task posted before this call has run.
void drainMainLoop() {
  bool reached = false;
  base::RunLoop::main().post([&] { reached = true; });
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return reached; }, 10s));
}

int targetA, targetB;

TEST(LatestRequestWorker, ANewerRequestReplacesTheOneNotStartedAndTheRunningOneFinishes) {
  Bench bench;
  Worker worker(bench.work(), bench.poster());
  worker.start();
  bench.scheduleHeld(worker, "a1", &targetA);
  // a2 waits behind b1; a3 takes a2's place, not b1's, and does not touch a1, which is running.
  for (const char* input : {"b1", "a2", "a3"})
    worker.schedule(input, input[0] == 'a' ? &targetA : &targetB, bench.delivery());
  bench.release();
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return bench.delivered.size() == 3; }, 10s));
  drainMainLoop();
  EXPECT_EQ(bench.worked(), (std::vector<std::string>{"a1", "b1", "a3"}));
  EXPECT_EQ(bench.delivered, (std::vector<std::string>{"done a1", "done b1", "done a3"}));
}

TEST(LatestRequestWorker, AJobAlreadyFinishedIsNotReplacedByTheNextRequest) {
  Bench bench;
  Worker worker(bench.work(), bench.poster());
  worker.start();
  worker.schedule("a1", &targetA, bench.delivery());
  bench.waitForPosted(1);  // a1's output waits in the main loop's queue
  worker.schedule("a2", &targetA, bench.delivery());
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return bench.delivered.size() == 2; }, 10s));
  EXPECT_EQ(bench.delivered, (std::vector<std::string>{"done a1", "done a2"}));
}

TEST(LatestRequestWorker, UnscheduleDropsOneTargetsRunningWaitingAndPostedWorkOnly) {
  struct Case {
    const char* name;
    // Brings target A's work to the state unscheduled: what the worker took, what was delivered.
    std::function<void(Bench&, Worker&)> arrange;
    std::vector<std::string> worked;
  };
  const Case cases[] = {
      {"running and waiting",
       [](Bench& bench, Worker& worker) {
         bench.scheduleHeld(worker, "a1", &targetA);
         worker.schedule("a2", &targetA, bench.delivery());
       },
       {"a1", "b1"}},
      {"posted, not yet delivered",
       [](Bench& bench, Worker& worker) {
         worker.schedule("a1", &targetA, bench.delivery());
         bench.waitForPosted(1);
       },
       {"a1", "b1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    Worker worker(bench.work(), bench.poster());
    worker.start();
    c.arrange(bench, worker);
    worker.schedule("b1", &targetB, bench.delivery());
    worker.unschedule(&targetA);
    bench.release();
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return !bench.delivered.empty(); }, 10s));
    drainMainLoop();
    EXPECT_EQ(bench.worked(), c.worked);
    EXPECT_EQ(bench.delivered, (std::vector<std::string>{"done b1"}));

    // The target may schedule again afterwards.
    worker.schedule("a3", &targetA, bench.delivery());
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return bench.delivered.size() == 2; }, 10s));
    EXPECT_EQ(bench.delivered.back(), "done a3");
  }
}

TEST(LatestRequestWorker, StopLetsTheCurrentJobFinishAndStartsNoOther) {
  Bench bench;
  {
    Worker worker(bench.work(), bench.poster());
    worker.start();
    bench.scheduleHeld(worker, "a1", &targetA);
    worker.schedule("b1", &targetB, bench.delivery());
    worker.stop();
    worker.schedule("b2", &targetB, bench.delivery());  // after the stop: never started
    bench.release();
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return !bench.delivered.empty(); }, 10s));
  }  // joined here
  drainMainLoop();
  EXPECT_EQ(bench.worked(), (std::vector<std::string>{"a1"}));
  EXPECT_EQ(bench.delivered, (std::vector<std::string>{"done a1"}));
}

}  // namespace
