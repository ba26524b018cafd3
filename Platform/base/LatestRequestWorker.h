#pragma once

// A WorkerQueue with a "latest request wins" slot: each target has at most one job waiting, and
// scheduling replaces that job if it has not started yet. For work where only the newest request
// matters, such as rendering the current position of a slider: while one render runs, the requests
// that pile up collapse into the last one, so the worker never falls behind the input.
//
// A replaced job is dropped unseen: its input is destroyed on the scheduling thread and its delivery
// is never called. A job the worker has already started is not interrupted: its output is delivered
// as usual, before the output of the job that follows it. Everything else (one thread, deliveries on
// the main thread, exact unschedule, stop) is WorkerQueue's.

#include <utility>

#include "Platform/base/WorkerQueue.h"

namespace base {

template <typename Input, typename Output>
class LatestRequestWorker : private WorkerQueue<Input, Output> {
  using Queue = WorkerQueue<Input, Output>;

 public:
  using typename Queue::Delivery;
  using typename Queue::Poster;
  using typename Queue::Work;

  using Queue::Queue;
  using Queue::start;
  using Queue::stop;
  using Queue::unschedule;

  // Queues a job for target in the place of its job not started yet, if any. Any thread.
  void schedule(Input input, const void* target, Delivery delivery) {
    Queue::enqueue(std::move(input), target, std::move(delivery), /*replaceWaiting=*/true);
  }
};

}  // namespace base
