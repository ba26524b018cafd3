#pragma once

// One worker thread that turns queued inputs into outputs, one job at a time in the order they were
// scheduled, and hands each output to its job's delivery on the main thread (through a poster).
//
// Every job names a target, its requester. unschedule(target) drops the target's queued jobs,
// discards the output of its job being worked on and cancels its deliveries posted but not yet run:
// called on the main thread, none of the target's deliveries runs after it returns.
//
// A delivery may own objects whose teardown unschedules from this queue, so a delivery is never
// destroyed while the lock is held, and never on the worker thread: the worker only handles inputs
// and outputs; deliveries stay in the shared state until the main thread (or the caller of
// unschedule or of the destructor) takes them.
//
// A job whose work runs out of memory (throws std::bad_alloc) fails instead of ending the process:
// its delivery receives failedOutput(), an Error for outputs that hold one (base::ErrorOr) and the
// empty value otherwise (a null image or tree, which every user of the queue takes as "no result"),
// and the worker goes on with the next job.
//
// LatestRequestWorker (LatestRequestWorker.h) is the same queue with a "latest request wins" slot.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/base/Assert.h"
#include "Platform/base/ErrorOr.h"
#include "Platform/base/RunLoop.h"

namespace base {

template <typename Input, typename Output>
class WorkerQueue {
 public:
  // Hands a task to the main thread.
  using Poster = std::function<void(std::function<void()>)>;
  // The work, on the worker thread.
  using Work = std::function<Output(Input)>;
  // Receives the output on the main thread.
  using Delivery = std::function<void(Output)>;

  WorkerQueue(Work work, Poster postToMainThread)
      : work_(std::move(work)),
        postToMainThread_(std::move(postToMainThread)),
        state_(std::make_shared<State>()) {}
  // Delivers on base::RunLoop::main().
  explicit WorkerQueue(Work work)
      : WorkerQueue(std::move(work),
                    [](std::function<void()> task) { RunLoop::main().post(std::move(task)); }) {}

  // Stops the worker after its current job; jobs and outputs not yet delivered are dropped.
  ~WorkerQueue() {
    std::deque<Job> dropped;
    std::map<uint64_t, Pending> undelivered;
    std::optional<Pending> current;
    {
      std::lock_guard lock(state_->mutex);
      state_->done = true;
      dropped.swap(state_->jobs);
      undelivered.swap(state_->posted);
      current.swap(state_->current);
    }
    state_->condition.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  WorkerQueue(const WorkerQueue&) = delete;
  WorkerQueue& operator=(const WorkerQueue&) = delete;

  // Starts the worker thread. Called once.
  void start() {
    KL_ASSERT(!worker_.joinable());
    worker_ = std::thread([this] { run(); });
  }

  // The worker ends after its current job, whose output is still delivered; the jobs queued, and
  // any scheduled from now on, are never started (they are dropped with the queue). Does not wait.
  void stop() {
    {
      std::lock_guard lock(state_->mutex);
      state_->done = true;
    }
    state_->condition.notify_all();
  }

  // Queues a job. Any thread.
  void schedule(Input input, const void* target, Delivery delivery) {
    enqueue(std::move(input), target, std::move(delivery), /*replaceWaiting=*/false);
  }

  void unschedule(const void* target) {
    std::vector<Job> droppedJobs;
    std::vector<Pending> droppedDeliveries;
    std::optional<Pending> droppedCurrent;
    std::lock_guard lock(state_->mutex);
    auto& jobs = state_->jobs;
    for (auto it = jobs.begin(); it != jobs.end();) {
      if (it->pending.target == target) {
        droppedJobs.push_back(std::move(*it));
        it = jobs.erase(it);
      } else {
        ++it;
      }
    }
    if (state_->current && state_->current->target == target) droppedCurrent.swap(state_->current);
    for (auto it = state_->posted.begin(); it != state_->posted.end();) {
      if (it->second.target == target) {
        droppedDeliveries.push_back(std::move(it->second));
        it = state_->posted.erase(it);
      } else {
        ++it;
      }
    }
    // The lock guard was declared last, so it is released before the dropped deliveries are destroyed.
  }

 protected:
  // Queues a job; with replaceWaiting, in the place of target's job that has not started yet, if
  // there is one: that job is dropped, its delivery never called.
  void enqueue(Input input, const void* target, Delivery delivery, bool replaceWaiting) {
    Job job{std::move(input), Pending{target, std::move(delivery), std::nullopt}};
    {
      std::lock_guard lock(state_->mutex);
      auto& jobs = state_->jobs;
      auto waiting = jobs.end();
      if (replaceWaiting)
        waiting = std::find_if(jobs.begin(), jobs.end(),
                               [&](const Job& queued) { return queued.pending.target == target; });
      if (waiting != jobs.end())
        std::swap(*waiting, job);  // the replaced job is destroyed below, outside the lock
      else
        jobs.push_back(std::move(job));
    }
    state_->condition.notify_all();
  }

 private:
  struct Pending {
    const void* target = nullptr;
    Delivery delivery;
    std::optional<Output> output;
  };
  struct Job {
    Input input;
    Pending pending;
  };
  // Shared with the tasks posted to the main thread, which may outlive the queue.
  struct State {
    std::mutex mutex;
    std::condition_variable condition;
    std::deque<Job> jobs;
    // The requester of the job being worked on; emptied when its target is unscheduled meanwhile.
    std::optional<Pending> current;
    // Outputs posted to the main thread and not yet delivered, by delivery number.
    std::map<uint64_t, Pending> posted;
    uint64_t nextDelivery = 0;
    bool done = false;
  };

  std::optional<Input> dequeue() {
    std::unique_lock lock(state_->mutex);
    state_->condition.wait(lock, [&] { return state_->done || !state_->jobs.empty(); });
    if (state_->done) return std::nullopt;
    Job& job = state_->jobs.front();
    std::optional<Input> input(std::move(job.input));
    state_->current.emplace(std::move(job.pending));
    state_->jobs.pop_front();
    return input;
  }

  // The output of a job that ran out of memory.
  static Output failedOutput() {
    if constexpr (std::is_constructible_v<Output, Error>)
      return Output(Error("There was not enough memory to finish the work."));
    else
      return Output{};
  }

  void process(Input input) {
    std::optional<Output> output;
    try {
      output.emplace(work_(std::move(input)));
    } catch (const std::bad_alloc&) {
      output.emplace(failedOutput());
    }
    uint64_t delivery = 0;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->current) return;  // unscheduled while it was being worked on
      state_->current->output = std::move(output);
      delivery = state_->nextDelivery++;
      state_->posted.emplace(delivery, std::move(*state_->current));
      state_->current.reset();
    }
    // Posted outside the lock: an unschedule in between removes the entry, and the task finds nothing.
    postToMainThread_([state = state_, delivery] { deliver(state, delivery); });
  }

  void run() {
    while (std::optional<Input> input = dequeue()) process(std::move(*input));
  }

  static void deliver(const std::shared_ptr<State>& state, uint64_t delivery) {
    std::optional<Pending> taken;
    {
      std::lock_guard lock(state->mutex);
      auto it = state->posted.find(delivery);
      if (it == state->posted.end()) return;
      taken.emplace(std::move(it->second));
      state->posted.erase(it);
    }
    taken->delivery(std::move(*taken->output));
  }

  Work work_;
  Poster postToMainThread_;
  std::shared_ptr<State> state_;
  std::thread worker_;
};

}  // namespace base
