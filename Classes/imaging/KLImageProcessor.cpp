#include "Classes/imaging/KLImageProcessor.h"

#include <utility>
#include <vector>

#include "Classes/imaging/KLGraphics.h"
#include "Platform/base/Assert.h"
#include "Platform/base/RunLoop.h"

// Callbacks and contexts may own objects whose teardown unschedules from this processor, so they are
// never destroyed while the lock is held, and never on the worker thread: the worker only handles
// images; callbacks and contexts stay in the shared state until the main thread takes them.

KLImageProcessor::KLImageProcessor()
    : KLImageProcessor([](std::function<void()> task) { base::RunLoop::main().post(std::move(task)); }) {}

KLImageProcessor::KLImageProcessor(Poster postToMainThread)
    : postToMainThread_(std::move(postToMainThread)), state_(std::make_shared<State>()) {}

KLImageProcessor::~KLImageProcessor() {
  std::deque<Job> dropped;
  std::map<uint64_t, Delivery> undelivered;
  std::optional<Delivery> current;
  {
    std::lock_guard lock(state_->mutex);
    state_->done = true;
    dropped.swap(state_->imageJobs);
    undelivered.swap(state_->posted);
    current.swap(state_->current);
  }
  state_->condition.notify_all();
  if (worker_.joinable()) worker_.join();
}

void KLImageProcessor::start() {
  KL_ASSERT(!worker_.joinable());
  worker_ = std::thread([this] { onStart(); });
}

void KLImageProcessor::scheduleResizeOfImage(gfx::ImageRef image, uint32_t size, Callback callback,
                                             std::any context) {
  KL_ASSERT(callback.target() != nullptr);
  enqueueImageJob(Job{Operation::Resize, std::move(image), size, std::move(callback), std::move(context)});
}

void KLImageProcessor::scheduleNormalizationOfImage(gfx::ImageRef image, Callback callback,
                                                    std::any context) {
  KL_ASSERT(callback.target() != nullptr);
  enqueueImageJob(Job{Operation::Normalize, std::move(image), 0, std::move(callback), std::move(context)});
}

void KLImageProcessor::unscheduleTarget(const void* target) {
  std::vector<Job> droppedJobs;
  std::vector<Delivery> droppedDeliveries;
  std::optional<Delivery> droppedCurrent;
  std::lock_guard lock(state_->mutex);
  auto& jobs = state_->imageJobs;
  for (auto it = jobs.begin(); it != jobs.end();) {
    if (it->callback.targets(target)) {
      droppedJobs.push_back(std::move(*it));
      it = jobs.erase(it);
    } else {
      ++it;
    }
  }
  if (state_->current && state_->current->callback.targets(target)) droppedCurrent.swap(state_->current);
  for (auto it = state_->posted.begin(); it != state_->posted.end();) {
    if (it->second.callback.targets(target)) {
      droppedDeliveries.push_back(std::move(it->second));
      it = state_->posted.erase(it);
    } else {
      ++it;
    }
  }
  // The lock guard was declared last, so it is released before the dropped callbacks are destroyed.
}

void KLImageProcessor::enqueueImageJob(Job job) {
  {
    std::lock_guard lock(state_->mutex);
    state_->imageJobs.push_back(std::move(job));
  }
  state_->condition.notify_all();
}

std::optional<KLImageProcessor::Work> KLImageProcessor::dequeueImageJob() {
  std::unique_lock lock(state_->mutex);
  state_->condition.wait(lock, [&] { return state_->done || !state_->imageJobs.empty(); });
  if (state_->done) return std::nullopt;
  Job& job = state_->imageJobs.front();
  Work work{job.operation, std::move(job.image), job.size};
  state_->current.emplace(Delivery{std::move(job.callback), std::move(job.context), nullptr});
  state_->imageJobs.pop_front();
  return work;
}

void KLImageProcessor::processImageJob(Work work) {
  gfx::ImageRef result =
      work.operation == Operation::Resize ? ResizeImage(work.image, work.size) : NormalizeImage(work.image);
  work.image.reset();
  uint64_t delivery = 0;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->current) return;  // unscheduled while it was being worked on
    state_->current->image = std::move(result);
    delivery = state_->nextDelivery++;
    state_->posted.emplace(delivery, std::move(*state_->current));
    state_->current.reset();
  }
  // Posted outside the lock: an unschedule in between removes the entry, and the task finds nothing.
  postToMainThread_([state = state_, delivery] { onCallback(state, delivery); });
}

void KLImageProcessor::onStart() {
  while (auto work = dequeueImageJob()) processImageJob(std::move(*work));
}

void KLImageProcessor::onCallback(const std::shared_ptr<State>& state, uint64_t delivery) {
  std::optional<Delivery> taken;
  {
    std::lock_guard lock(state->mutex);
    auto it = state->posted.find(delivery);
    if (it == state->posted.end()) return;
    taken.emplace(std::move(it->second));
    state->posted.erase(it);
  }
  taken->callback(std::move(taken->image), taken->context);
}
