/*
 * Exercises the process-wide main RunLoop. Tasks posted from any thread run on the main thread in
 * posting order. Timers fire in fire-date order, with ties broken by scheduling order, and
 * runPending, drain, runUntil and run each process both. Closures capture locals by reference, so
 * each test runs the loop until its tasks and timers are done or invalidated before it returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/base/RunLoop.h"

namespace {

using base::RunLoop;
using base::Timer;
using namespace std::chrono_literals;

constexpr auto kPatience = 5000ms;  // generous bound for waits that succeed at once on a healthy loop

// Every test starts and ends with an empty loop: the loop is shared by the whole process.
class RunLoopTest : public ::testing::Test {
 protected:
  // Runs whatever an earlier test left queued, so counts such as runPending's start from zero.
  void SetUp() override { RunLoop::main().runPending(); }
  void TearDown() override {
    // Kept timers, some set an hour ahead, are invalidated so they never fire inside a later test
    // after their captured locals are gone.
    for (auto& timer : timers_) timer->invalidate();
    RunLoop::main().runPending();
  }
  // Holds the timer for TearDown to invalidate and hands it back unchanged, so it can wrap
  // schedule inline.
  std::shared_ptr<Timer> keep(std::shared_ptr<Timer> timer) {
    timers_.push_back(timer);
    return timer;
  }
  RunLoop& loop() { return RunLoop::main(); }

 private:
  std::vector<std::shared_ptr<Timer>> timers_;
};

TEST_F(RunLoopTest, AHostHearsEveryPostAndTimerAndDrainsWithABudget) {
  std::atomic<int> wakeUps{0};
  // The hook counts each time the loop is told of new work: a post from another thread (1),
  // scheduling a timer (2) and moving its fire date (3).
  loop().setWakeUpHook([&] { ++wakeUps; });
  std::thread([&] { loop().post([] {}); }).join();
  EXPECT_EQ(wakeUps, 1);
  EXPECT_FALSE(loop().nextFireDate());
  auto timer = keep(Timer::schedule(50ms, false, [](Timer&) {}));
  EXPECT_EQ(wakeUps, 2);
  ASSERT_TRUE(loop().nextFireDate());
  EXPECT_EQ(*loop().nextFireDate(), timer->fireDate());
  timer->setFireDate(RunLoop::Clock::now() + 1h);
  EXPECT_EQ(wakeUps, 3);
  loop().setWakeUpHook(nullptr);

  // A backlog of 2 ms tasks and a 5 ms budget: the drain stops early and says work is left.
  int ran = 0;
  for (int i = 0; i < 50; ++i)
    loop().post([&ran] {
      std::this_thread::sleep_for(2ms);
      ++ran;
    });
  // Fifty tasks of 2 ms are about 100 ms of work. A 5 ms budget allows only a few, and true means
  // tasks remain.
  EXPECT_TRUE(loop().drain(5ms));
  EXPECT_GE(ran, 1);
  EXPECT_LT(ran, 10);
  // Draining until it reports nothing left leaves all 50 tasks run.
  while (loop().drain(50ms)) {
  }
  EXPECT_EQ(ran, 50);
  EXPECT_FALSE(loop().drain(5ms));  // nothing due: the far timer does not count
  timer->invalidate();
  EXPECT_FALSE(loop().nextFireDate());
}

TEST_F(RunLoopTest, TasksRunInPostingOrderAndTasksPostedDuringATaskRunAfterIt) {
  std::vector<std::string> log;
  bool insideTask = false;
  loop().post([&] {
    insideTask = true;
    log.push_back("a");
    // Posted while "a" runs, but insideTask is false again by the time it runs, so "c-nested"
    // would mean it ran inside "a".
    loop().post([&] { log.push_back(insideTask ? "c-nested" : "c"); });
    insideTask = false;
  });
  loop().post([&] { log.push_back("b"); });

  EXPECT_TRUE(log.empty()) << "posted tasks wait until the loop runs";
  // runPending runs only the tasks queued when it starts and returns how many ran: "a" and "b",
  // not "c".
  EXPECT_EQ(loop().runPending(), 2) << "a task posted during runPending waits for the next turn";
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(loop().runUntil([&] { return log.size() == 3; }, kPatience));
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(loop().runPending(), 0);
}

TEST_F(RunLoopTest, TasksFromManyThreadsKeepEachThreadsOrder) {
  constexpr int kThreads = 4, kPerThread = 2000;
  std::vector<std::vector<int>> seen(kThreads);
  int ranOffMain = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        loop().post([&, t, i] {
          // Counts tasks run off the main thread; runUntil drives the loop on the main thread
          // here, so the count must stay 0.
          if (!RunLoop::isMainThread()) ++ranOffMain;
          seen[t].push_back(i);
        });
    });
  }
  size_t total = 0;
  // The loop runs while the threads are still posting.
  EXPECT_TRUE(loop().runUntil(
      [&] {
        // Recounted on each check, because tasks keep arriving while the threads are still
        // posting.
        total = 0;
        for (auto& s : seen) total += s.size();
        return total == kThreads * kPerThread;
      },
      kPatience * 4));
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ranOffMain, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kPerThread));
    // Each thread's list is sorted, so its posts ran in the order it made them; the interleaving
    // between threads is free.
    EXPECT_TRUE(std::is_sorted(seen[t].begin(), seen[t].end())) << "thread " << t;
  }
}

TEST_F(RunLoopTest, TimersFireInFireDateOrderWithTiesInSchedulingOrder) {
  std::vector<int> fired;
  auto record = [&](int id) { return [&fired, id](Timer&) { fired.push_back(id); }; };
  // Scheduled as 30, 10, 20, so the firing order can only come from the fire dates.
  auto t30 = keep(Timer::schedule(30ms, false, record(30)));
  auto t10 = keep(Timer::schedule(10ms, false, record(10)));
  auto t20 = keep(Timer::schedule(20ms, false, record(20)));
  ASSERT_LT(t10->fireDate(), t20->fireDate());
  ASSERT_LT(t20->fireDate(), t30->fireDate());
  EXPECT_TRUE(loop().runUntil([&] { return fired.size() == 3; }, kPatience));
  EXPECT_EQ(fired, (std::vector<int>{10, 20, 30}));
  EXPECT_FALSE(t10->isValid()) << "a one-shot timer is done once it has fired";

  // Three timers moved to one date, in an order other than the one they were scheduled in.
  fired.clear();
  auto a = keep(Timer::schedule(1h, false, record(1)));
  auto b = keep(Timer::schedule(1h, false, record(2)));
  auto c = keep(Timer::schedule(1h, false, record(3)));
  const auto same = RunLoop::Clock::now();
  // The dates are set in the order c, a, b, yet they fire as 1, 2, 3: the order the timers were
  // scheduled in, not the order their dates were set.
  c->setFireDate(same);
  a->setFireDate(same);
  b->setFireDate(same);
  EXPECT_TRUE(loop().runUntil([&] { return fired.size() == 3; }, kPatience));
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
}

TEST_F(RunLoopTest, MovedFireDateEarlierAndLater) {
  std::vector<std::string> fired;
  const auto start = RunLoop::Clock::now();
  auto early = keep(Timer::schedule(1h, false, [&](Timer&) { fired.push_back("moved earlier"); }));
  auto late = keep(Timer::schedule(5ms, false, [&](Timer&) { fired.push_back("moved later"); }));
  keep(Timer::schedule(30ms, false, [&](Timer&) { fired.push_back("marker"); }));
  // early moves from 1 h to 10 ms and late from 5 ms to 60 ms, so with the marker at 30 ms the
  // order must be early, marker, late.
  early->setFireDate(start + 10ms);
  late->setFireDate(start + 60ms);
  EXPECT_EQ(early->fireDate(), start + 10ms);
  EXPECT_TRUE(loop().runUntil([&] { return fired.size() == 3; }, kPatience));
  EXPECT_EQ(fired, (std::vector<std::string>{"moved earlier", "marker", "moved later"}));
  EXPECT_GE(RunLoop::Clock::now(), start + 60ms) << "a timer moved later must not fire at its old date";
}

TEST_F(RunLoopTest, RepeatingTimerGoesOnEveryIntervalAfterItsNewFireDate) {
  std::vector<RunLoop::Clock::time_point> nextDates;
  auto timer = keep(Timer::schedule(1h, true, [&](Timer& t) {
    // Inside the callback the fire date has already moved one interval past the date it fired at:
    // moved + 1 h, not the time the callback ran.
    nextDates.push_back(t.fireDate());
    if (nextDates.size() == 2) t.invalidate();
  }));
  const auto moved = RunLoop::Clock::now();
  timer->setFireDate(moved);
  EXPECT_TRUE(loop().runUntil([&] { return !nextDates.empty(); }, kPatience));
  ASSERT_EQ(nextDates.size(), 1u);
  EXPECT_EQ(nextDates[0], moved + 1h);
  EXPECT_TRUE(timer->isValid());

  // Moving the date again gives the same next date, and this time the callback invalidates the
  // timer.
  timer->setFireDate(moved);  // and again, from outside the callback
  EXPECT_TRUE(loop().runUntil([&] { return nextDates.size() == 2; }, kPatience));
  EXPECT_EQ(nextDates[1], moved + 1h);
  EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, RepeatingTimerFiresSeveralTimesUntilItInvalidatesItself) {
  int count = 0;
  auto timer = keep(Timer::schedule(2ms, true, [&](Timer& t) {
    // Invalidating inside its own callback stops the repeating timer after its third firing.
    if (++count == 3) t.invalidate();
  }));
  EXPECT_TRUE(loop().runUntil([&] { return count == 3; }, kPatience));
  EXPECT_FALSE(timer->isValid());
  // However late the loop runs, an invalidated repeating timer never fires again.
  bool later = false;
  // A 20 ms one-shot gives the 2 ms repeating timer room to fire several more times if
  // invalidation failed.
  keep(Timer::schedule(20ms, false, [&](Timer&) { later = true; }));
  EXPECT_TRUE(loop().runUntil([&] { return later; }, kPatience));
  EXPECT_EQ(count, 3);
  timer->setFireDate(RunLoop::Clock::now());  // no effect on an invalidated timer
  EXPECT_EQ(loop().runPending(), 0);
  EXPECT_EQ(count, 3);
}

TEST_F(RunLoopTest, InvalidatedTimersNeverFire) {
  std::vector<std::string> fired;
  // Not kept, since it is invalidated here before the loop runs.
  auto before = Timer::schedule(5ms, false, [&](Timer&) { fired.push_back("invalidated before"); });
  before->invalidate();
  EXPECT_FALSE(before->isValid());

  // Two timers due together: the first one's callback invalidates the second.
  std::shared_ptr<Timer> second;
  auto first = keep(Timer::schedule(1h, false, [&](Timer&) {
    fired.push_back("first");
    second->invalidate();
  }));
  second = keep(Timer::schedule(1h, false, [&](Timer&) { fired.push_back("second"); }));
  auto now = RunLoop::Clock::now();
  // Both timers fall due together. first was scheduled first, so it runs first and invalidates
  // second before second can fire.
  first->setFireDate(now);
  second->setFireDate(now);

  // A repeating timer invalidated from another thread.
  std::atomic<int> repeats = 0;
  auto repeating = keep(Timer::schedule(1ms, true, [&](Timer&) { ++repeats; }));
  EXPECT_TRUE(loop().runUntil([&] { return repeats >= 2; }, kPatience));
  std::thread([&] { repeating->invalidate(); }).join();
  // Read after the join, so any firing counted later would have come after invalidate returned.
  const int repeatsAtInvalidation = repeats;

  bool done = false;
  // A 30 ms marker spans many 1 ms intervals in which the invalidated timer could have fired.
  keep(Timer::schedule(30ms, false, [&](Timer&) { done = true; }));
  EXPECT_TRUE(loop().runUntil([&] { return done; }, kPatience));
  EXPECT_EQ(fired, (std::vector<std::string>{"first"}));
  EXPECT_EQ(repeats, repeatsAtInvalidation);
}

TEST_F(RunLoopTest, ScheduledTimerOutlivesItsDroppedHandleAndCanBeScheduledFromAnyThread) {
  int fired = 0;
  std::weak_ptr<Timer> weak;
  std::thread([&] {
    // Only weak holds the returned handle, so the timer lives through the loop's own reference.
    // fired gains 1 only when the callback runs on the main thread.
    weak = Timer::schedule(1ms, false, [&](Timer&) { fired += RunLoop::isMainThread(); });
  }).join();
  EXPECT_FALSE(weak.expired()) << "the loop keeps a scheduled timer alive";
  EXPECT_TRUE(loop().runUntil([&] { return fired == 1; }, kPatience));
  EXPECT_TRUE(weak.expired()) << "and lets it go once it is done";
}

TEST_F(RunLoopTest, PerformAndWaitRunsOnTheLoopThreadWhileTheLoopIsInRunUntil) {
  bool finished = false;
  bool ranOnMain = false;
  int value = 0;
  std::thread worker([&] {
    // Blocks the worker until the main thread, inside runUntil below, has run the task.
    RunLoop::main().performAndWait([&] {
      ranOnMain = RunLoop::isMainThread();
      value = 42;
    });
    EXPECT_EQ(value, 42) << "performAndWait returns only after the task has run";
    // An exception thrown by the task is rethrown in the calling thread.
    EXPECT_THROW(RunLoop::main().performAndWait([] { throw std::runtime_error("task failed"); }),
                 std::runtime_error);
    // The predicate is looked at after each task, so the news comes as a task.
    RunLoop::main().post([&] { finished = true; });
  });
  EXPECT_TRUE(loop().runUntil([&] { return finished; }, kPatience));
  worker.join();
  EXPECT_TRUE(ranOnMain);

  int order = 0;
  loop().post([&] { order = 1; });
  // On the loop thread the task runs at once while order is still 0, giving 0 * 10 + 2 = 2; the
  // queued task then sets 1.
  loop().performAndWait([&] { order = order * 10 + 2; });
  EXPECT_EQ(order, 2) << "on the loop thread it runs at once, ahead of queued tasks";
  loop().runPending();
  EXPECT_EQ(order, 1);
}

TEST_F(RunLoopTest, RunUntilTimesOutAndWakesForWorkFromOtherThreads) {
  const auto start = RunLoop::Clock::now();
  // With a predicate that is never true, runUntil returns false, and only after the whole 30 ms.
  EXPECT_FALSE(loop().runUntil([] { return false; }, 30ms));
  EXPECT_GE(RunLoop::Clock::now() - start, 30ms);

  bool ran = false;
  std::thread worker([&] { loop().post([&] { ran = true; }); });
  // The post from another thread wakes the waiting loop so the predicate is checked again.
  EXPECT_TRUE(loop().runUntil([&] { return ran; }, kPatience));
  worker.join();
  EXPECT_TRUE(loop().runUntil([] { return true; }, 0ms)) << "a true predicate needs no waiting";
}

TEST_F(RunLoopTest, ATaskThatKeepsPostingStarvesNeitherTimersNorTheDeadline) {
  bool timerFired = false, stop = false;
  int reposts = 0;
  std::function<void()> again = [&] {
    ++reposts;
    // Each run posts itself again, so while stop is false a task is always queued.
    if (!stop) loop().post(again);
  };
  keep(Timer::schedule(5ms, false, [&](Timer&) { timerFired = true; }));
  loop().post(again);
  // The timer fires even though a task is always queued, so runUntil does not serve only tasks.
  EXPECT_TRUE(loop().runUntil([&] { return timerFired; }, kPatience));
  EXPECT_GT(reposts, 1);

  const auto start = RunLoop::Clock::now();
  EXPECT_FALSE(loop().runUntil([] { return false; }, 20ms));
  EXPECT_GE(RunLoop::Clock::now() - start, 20ms);

  stop = true;
  loop().runPending();  // the last repost, which posts nothing more
  EXPECT_EQ(loop().runPending(), 0);
}

TEST_F(RunLoopTest, RunReturnsAfterQuitFromATaskOrAnotherThread) {
  std::vector<int> log;
  loop().post([&] { log.push_back(1); });
  loop().post([&] { loop().quit(); });
  loop().post([&] { log.push_back(3); });
  // run blocks until quit; the task queued after the quitting task is left queued.
  loop().run();
  EXPECT_EQ(log, (std::vector<int>{1})) << "run returns right after the task that quit";
  loop().runPending();
  EXPECT_EQ(log, (std::vector<int>{1, 3}));

  std::atomic<bool> running = false;
  loop().post([&] { running = true; });
  std::thread quitter([&] {
    while (!running) std::this_thread::yield();
    loop().quit();
  });
  loop().run();
  quitter.join();
  EXPECT_TRUE(running);
}

}  // namespace
