#pragma once

// The main run loop: the one thread that runs the application's screens, the session, every
// transaction callback and every store. Other threads hand work to it with post(); it runs posted
// tasks in FIFO order and fires timers when their fire date has come.
//
// The main loop belongs to the thread that first calls RunLoop::main() (the program's main thread,
// or the test's). Tests drive it with runUntil(); the application with run() and quit().

#include <chrono>
#include <functional>
#include <memory>

namespace base {

class Timer;

class RunLoop {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  static RunLoop& main();
  static bool isMainThread();

  // Queues task to run on the loop's thread after every task posted before it. Any thread.
  void post(Task task);
  // Runs task on the loop's thread and returns when it has run. On the loop's thread it runs at once.
  void performAndWait(const Task& task);

  // Runs tasks and timers until predicate() is true (checked before waiting and after each task or
  // timer) or timeout has passed. Returns predicate()'s final value. Loop thread only.
  bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
  // Runs what is due now without waiting; returns the number of tasks and timers run.
  int runPending();
  // Runs until quit() is called (from any thread).
  void run();
  void quit();

  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

 private:
  friend class Timer;
  RunLoop();
  ~RunLoop();
  struct State;
  std::unique_ptr<State> state_;
};

// A one-shot or repeating timer on the main run loop. A timer stays scheduled until it fires (one
// shot) or is invalidated; the returned handle may be dropped without cancelling it.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Callback = std::function<void(Timer&)>;

  // Any thread; the callback always runs on the main loop's thread.
  static std::shared_ptr<Timer> schedule(std::chrono::milliseconds interval, bool repeats, Callback callback);

  // Stops the timer for good; safe from within its own callback and from any thread.
  void invalidate();
  bool isValid() const;
  // Moves the next firing to fireDate (a repeating timer then goes on every interval after it).
  void setFireDate(RunLoop::Clock::time_point fireDate);
  RunLoop::Clock::time_point fireDate() const;
  std::chrono::milliseconds interval() const { return interval_; }
  bool repeats() const { return repeats_; }

  Timer(std::chrono::milliseconds interval, bool repeats, Callback callback);

 private:
  friend class RunLoop;
  std::chrono::milliseconds interval_;
  bool repeats_;
  Callback callback_;
  // fire date, validity and the timer's place in the loop's queue are kept by the loop, under its lock
  uint64_t sequence_ = 0;
};

}  // namespace base
