#pragma once

// The main run loop: the one thread that runs the application's screens, the session, every
// transaction callback and every store. Other threads hand work to it with post(); it runs posted
// tasks in FIFO order and fires timers when their fire date has come.
//
// The main loop belongs to the program's main thread: it is claimed while the program starts, before
// main(), so that a worker thread that posts early cannot take it. Tests drive it with runUntil();
// the command line with run() and quit(); the window hosts it in its own event loop (setWakeUpHook,
// nextFireDate, drain), where quitting the application is the window's business, not quit()'s.
//
// When tasks and due timers are both waiting, the loop takes them in turn, so that neither a task
// that keeps posting tasks nor a busy repeating timer starves the other. Nothing runs while the
// loop's lock is held: a task or timer callback may post, schedule, invalidate or run the loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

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
  // timer) or timeout has passed. Returns predicate()'s final value. Loop thread only, and never while
  // the loop is hosted. A predicate about another thread's work sees it only once that work has
  // posted a task.
  bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
  // Runs what is due now without waiting; returns the number of tasks and timers run.
  int runPending();
  // Runs until quit() is called (from any thread); never while the loop is hosted. A quit() made while no
  // run() is active makes the next run() return at once.
  void run();
  void quit();

  // Hosting the loop inside another event loop (the window's). The host registers a wake-up hook,
  // called on any thread, outside the loop's lock, whenever a task is posted or a timer is scheduled
  // or moved; it then calls drain() on the loop's thread.
  using WakeUpHook = std::function<void()>;
  void setWakeUpHook(WakeUpHook hook);
  // The earliest fire date of a scheduled timer, if any.
  std::optional<Clock::time_point> nextFireDate() const;
  // Runs what is due now for at most budget (at least one item when something is due), so that a
  // large backlog never keeps the host from painting. Returns true when due work is left over.
  bool drain(std::chrono::microseconds budget);
  // Set by the host while it runs the loop. A hosted loop refuses run() and runUntil() (an assertion):
  // code on the host's path never nests a loop inside it, it waits for its callback instead.
  void setHosted(bool hosted);
  bool isHosted() const;

  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

 private:
  friend class Timer;
  RunLoop();
  ~RunLoop();
  struct State;
  enum class Next { Nothing, Task, Timer };
  // With the lock held: what to run now. Tasks only when allowTasks; timers due by dueBy.
  Next pickNext(bool allowTasks, Clock::time_point dueBy) const;
  // Run the chosen item; both take the lock held and return with it released.
  void runFrontTask(std::unique_lock<std::mutex>& lock);
  void fireFirstTimer(std::unique_lock<std::mutex>& lock, Clock::time_point now);
  void wakeUp();
  std::unique_ptr<State> state_;
};

// A one-shot or repeating timer on the main run loop. A timer stays scheduled until it fires (one
// shot) or is invalidated; the returned handle may be dropped without cancelling it.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Callback = std::function<void(Timer&)>;

  // Any thread; the callback always runs on the main loop's thread. A repeating timer's interval is
  // at least 1 ms; firings missed while the loop was busy are skipped, not caught up.
  static std::shared_ptr<Timer> schedule(std::chrono::milliseconds interval, bool repeats, Callback callback);

  // Stops the timer for good; safe from within its own callback and from any thread. A one-shot
  // timer is no longer valid once its callback has started.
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
  // Guarded by the main loop's lock. The loop orders timers by (fireDate_, sequence_): fire date,
  // then scheduling order.
  uint64_t sequence_ = 0;
  RunLoop::Clock::time_point fireDate_{};
  bool valid_ = false;
  bool queued_ = false;
};

}  // namespace base
