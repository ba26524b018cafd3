#include "Platform/base/RunLoop.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <thread>
#include <utility>

#include "Platform/base/Assert.h"

namespace base {

namespace {
using TimerKey = std::pair<RunLoop::Clock::time_point, uint64_t>;
}

struct RunLoop::State {
  // One lock and one condition for everything below; waiters of performAndWait share the condition
  // with the loop, so every change is announced with notify_all.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Task> tasks;
  std::map<TimerKey, std::shared_ptr<Timer>> timers;
  uint64_t nextTimerSequence = 1;
  bool quitRequested = false;
  bool timerRanLast = false;
  std::thread::id owner;
  // Read and written on the loop's thread only.
  bool hosted = false;
  // Guarded by its own lock: the hook is called outside the loop's lock, from any thread.
  std::mutex hookMutex;
  std::shared_ptr<const WakeUpHook> wakeUpHook;
};

namespace {
// Claims the main loop for the thread that runs static initialisation: the program's main thread.
[[maybe_unused]] const bool mainLoopClaimed = (RunLoop::main(), true);
}  // namespace

RunLoop::RunLoop() : state_(std::make_unique<State>()) { state_->owner = std::this_thread::get_id(); }

RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
  // Never destroyed: worker threads may still post while the program exits.
  static RunLoop* loop = new RunLoop();
  return *loop;
}

bool RunLoop::isMainThread() { return std::this_thread::get_id() == main().state_->owner; }

void RunLoop::post(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->changed.notify_all();
  wakeUp();
}

void RunLoop::setWakeUpHook(WakeUpHook hook) {
  std::lock_guard lock(state_->hookMutex);
  state_->wakeUpHook = hook ? std::make_shared<const WakeUpHook>(std::move(hook)) : nullptr;
}

void RunLoop::wakeUp() {
  std::shared_ptr<const WakeUpHook> hook;
  {
    std::lock_guard lock(state_->hookMutex);
    hook = state_->wakeUpHook;
  }
  if (hook) (*hook)();
}

std::optional<RunLoop::Clock::time_point> RunLoop::nextFireDate() const {
  std::lock_guard lock(state_->mutex);
  if (state_->timers.empty()) return std::nullopt;
  return state_->timers.begin()->first.first;
}

void RunLoop::setHosted(bool hosted) {
  KL_ASSERT(isMainThread());
  state_->hosted = hosted;
}

bool RunLoop::isHosted() const { return state_->hosted; }

bool RunLoop::drain(std::chrono::microseconds budget) {
  KL_ASSERT(isMainThread());
  const Clock::time_point start = Clock::now();
  for (;;) {
    std::unique_lock lock(state_->mutex);
    Clock::time_point now = Clock::now();
    Next next = pickNext(true, now);
    if (next == Next::Nothing) return false;
    if (now - start >= budget) return true;
    if (next == Next::Task)
      runFrontTask(lock);
    else
      fireFirstTimer(lock, now);
  }
}

void RunLoop::performAndWait(const Task& task) {
  if (isMainThread()) {
    task();
    return;
  }
  bool done = false;
  std::exception_ptr failure;
  post([&] {
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(state_->mutex);
      done = true;
    }
    state_->changed.notify_all();
  });
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return done; });
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

RunLoop::Next RunLoop::pickNext(bool allowTasks, Clock::time_point dueBy) const {
  const State& s = *state_;
  bool timerDue = !s.timers.empty() && s.timers.begin()->first.first <= dueBy;
  bool taskReady = allowTasks && !s.tasks.empty();
  if (timerDue && (!taskReady || !s.timerRanLast)) return Next::Timer;
  if (taskReady) return Next::Task;
  return Next::Nothing;
}

void RunLoop::runFrontTask(std::unique_lock<std::mutex>& lock) {
  Task task = std::move(state_->tasks.front());
  state_->tasks.pop_front();
  state_->timerRanLast = false;
  lock.unlock();
  task();
  // task (and whatever it captured) is destroyed here, outside the lock
}

void RunLoop::fireFirstTimer(std::unique_lock<std::mutex>& lock, Clock::time_point now) {
  State& s = *state_;
  auto node = s.timers.extract(s.timers.begin());
  std::shared_ptr<Timer> timer = std::move(node.mapped());
  if (timer->repeats_) {
    // The next firing keeps the timer's phase; firings missed while the loop was busy are skipped.
    Clock::time_point next = timer->fireDate_ + timer->interval_;
    if (next <= now) next += ((now - timer->fireDate_) / timer->interval_) * timer->interval_;
    timer->fireDate_ = next;
    s.timers.emplace(TimerKey{next, timer->sequence_}, timer);
  } else {
    timer->valid_ = false;
    timer->queued_ = false;
  }
  s.timerRanLast = true;
  lock.unlock();
  if (timer->callback_) timer->callback_(*timer);
  // the loop's reference to a finished timer is dropped here, outside the lock
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  KL_ASSERT(isMainThread());
  KL_ASSERT(!isHosted());
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    std::unique_lock lock(state_->mutex);
    for (;;) {
      Clock::time_point now = Clock::now();
      Next next = pickNext(true, now);
      if (next == Next::Task) {
        runFrontTask(lock);
        break;
      }
      if (next == Next::Timer) {
        fireFirstTimer(lock, now);
        break;
      }
      if (now >= deadline) {
        lock.unlock();
        return predicate();
      }
      Clock::time_point wakeAt = deadline;
      if (!state_->timers.empty()) wakeAt = std::min(wakeAt, state_->timers.begin()->first.first);
      state_->changed.wait_until(lock, wakeAt);
    }
    // The deadline holds even while work keeps coming.
    if (Clock::now() >= deadline) return predicate();
  }
}

int RunLoop::runPending() {
  KL_ASSERT(isMainThread());
  const Clock::time_point start = Clock::now();
  size_t tasksLeft;
  {
    std::lock_guard lock(state_->mutex);
    tasksLeft = state_->tasks.size();
  }
  int ran = 0;
  for (;;) {
    std::unique_lock lock(state_->mutex);
    // Only tasks queued before the call and timers due at its start: a task that posts a task or a
    // timer that reschedules itself cannot keep this call from returning.
    Next next = pickNext(tasksLeft > 0, start);
    if (next == Next::Nothing) return ran;
    if (next == Next::Task) {
      --tasksLeft;
      runFrontTask(lock);
    } else {
      fireFirstTimer(lock, Clock::now());
    }
    ++ran;
  }
}

void RunLoop::run() {
  KL_ASSERT(isMainThread());
  KL_ASSERT(!isHosted());
  std::unique_lock lock(state_->mutex);
  for (;;) {
    if (state_->quitRequested) {
      state_->quitRequested = false;
      return;
    }
    Clock::time_point now = Clock::now();
    Next next = pickNext(true, now);
    if (next != Next::Nothing) {
      if (next == Next::Task)
        runFrontTask(lock);
      else
        fireFirstTimer(lock, now);
      lock.lock();
      continue;
    }
    if (state_->timers.empty())
      state_->changed.wait(lock);
    else
      state_->changed.wait_until(lock, state_->timers.begin()->first.first);
  }
}

void RunLoop::quit() {
  {
    std::lock_guard lock(state_->mutex);
    state_->quitRequested = true;
  }
  state_->changed.notify_all();
}

Timer::Timer(std::chrono::milliseconds interval, bool repeats, Callback callback)
    : interval_(repeats ? std::max(interval, std::chrono::milliseconds(1)) : interval),
      repeats_(repeats),
      callback_(std::move(callback)) {}

std::shared_ptr<Timer> Timer::schedule(std::chrono::milliseconds interval, bool repeats, Callback callback) {
  auto timer = std::make_shared<Timer>(interval, repeats, std::move(callback));
  RunLoop::State& s = *RunLoop::main().state_;
  {
    std::lock_guard lock(s.mutex);
    timer->sequence_ = s.nextTimerSequence++;
    timer->fireDate_ = RunLoop::Clock::now() + timer->interval_;
    timer->valid_ = true;
    timer->queued_ = true;
    s.timers.emplace(TimerKey{timer->fireDate_, timer->sequence_}, timer);
  }
  s.changed.notify_all();
  RunLoop::main().wakeUp();
  return timer;
}

void Timer::invalidate() {
  RunLoop::State& s = *RunLoop::main().state_;
  std::shared_ptr<Timer> released;  // may be the last reference to this timer: dropped after unlocking
  std::lock_guard lock(s.mutex);
  valid_ = false;
  if (queued_) {
    released = std::move(s.timers.extract(TimerKey{fireDate_, sequence_}).mapped());
    queued_ = false;
  }
}

bool Timer::isValid() const {
  RunLoop::State& s = *RunLoop::main().state_;
  std::lock_guard lock(s.mutex);
  return valid_;
}

void Timer::setFireDate(RunLoop::Clock::time_point fireDate) {
  RunLoop::State& s = *RunLoop::main().state_;
  {
    std::lock_guard lock(s.mutex);
    if (!valid_) return;
    std::shared_ptr<Timer> self;
    if (queued_)
      self = std::move(s.timers.extract(TimerKey{fireDate_, sequence_}).mapped());
    else
      self = shared_from_this();
    fireDate_ = fireDate;
    queued_ = true;
    s.timers.emplace(TimerKey{fireDate_, sequence_}, std::move(self));
  }
  s.changed.notify_all();
  RunLoop::main().wakeUp();
}

RunLoop::Clock::time_point Timer::fireDate() const {
  RunLoop::State& s = *RunLoop::main().state_;
  std::lock_guard lock(s.mutex);
  return fireDate_;
}

}  // namespace base
