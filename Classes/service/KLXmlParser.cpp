#include "Classes/service/KLXmlParser.h"

#include <utility>
#include <vector>

#include "Platform/base/Assert.h"
#include "Platform/base/RunLoop.h"

// Callbacks may own objects whose teardown unschedules from this parser, so a callback is never
// destroyed while the lock is held, and never on the worker thread: the worker only handles bytes
// and trees, the callbacks stay in the shared state until the main thread takes them.

KLXmlParser::KLXmlParser()
    : KLXmlParser([](std::function<void()> task) { base::RunLoop::main().post(std::move(task)); }) {}

KLXmlParser::KLXmlParser(Poster postToMainThread, ParseFunction parse)
    : postToMainThread_(std::move(postToMainThread)),
      parse_(std::move(parse)),
      state_(std::make_shared<State>()) {}

KLXmlParser::~KLXmlParser() {
  std::deque<Job> dropped;
  std::map<uint64_t, Delivery> undelivered;
  std::optional<Callback> current;
  {
    std::lock_guard lock(state_->mutex);
    state_->done = true;
    dropped.swap(state_->parseJobs);
    undelivered.swap(state_->posted);
    current.swap(state_->currentCallback);
  }
  state_->condition.notify_all();
  if (worker_.joinable()) worker_.join();
}

void KLXmlParser::start() {
  KL_ASSERT(!worker_.joinable());
  worker_ = std::thread([this] { onStart(); });
}

void KLXmlParser::scheduleParseOfData(base::Data data, Callback callback) {
  KL_ASSERT(callback.target() != nullptr);
  enqueueParseJob(Job{std::move(data), std::move(callback)});
}

void KLXmlParser::scheduleParseOfData(base::Data data, const void* target, std::function<void(Tree)> action) {
  scheduleParseOfData(std::move(data), Callback(target, "parse", std::move(action)));
}

void KLXmlParser::unscheduleParseForTarget(const void* target) {
  std::vector<Job> droppedJobs;
  std::vector<Delivery> droppedDeliveries;
  std::optional<Callback> droppedCurrent;
  std::lock_guard lock(state_->mutex);
  auto& jobs = state_->parseJobs;
  for (auto it = jobs.begin(); it != jobs.end();) {
    if (it->callback.targets(target)) {
      droppedJobs.push_back(std::move(*it));
      it = jobs.erase(it);
    } else {
      ++it;
    }
  }
  if (state_->currentCallback && state_->currentCallback->targets(target))
    droppedCurrent.swap(state_->currentCallback);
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

KLXmlParser::Tree KLXmlParser::parseXmlData(std::span<const uint8_t> data) {
  KLDocument::BuildResult result = KLDocument::build(data);
  if (result.error || result.document.empty()) return nullptr;
  return std::make_shared<const KLDocument>(std::move(result.document));
}

void KLXmlParser::enqueueParseJob(Job job) {
  {
    std::lock_guard lock(state_->mutex);
    state_->parseJobs.push_back(std::move(job));
  }
  state_->condition.notify_all();
}

std::optional<base::Data> KLXmlParser::dequeueParseJob() {
  std::unique_lock lock(state_->mutex);
  state_->condition.wait(lock, [&] { return state_->done || !state_->parseJobs.empty(); });
  if (state_->done) return std::nullopt;
  Job& job = state_->parseJobs.front();
  base::Data data = std::move(job.data);
  state_->currentCallback = std::move(job.callback);
  state_->parseJobs.pop_front();
  return data;
}

void KLXmlParser::processParseJob(const base::Data& data) {
  Tree tree = parse_(data);
  uint64_t delivery = 0;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->currentCallback) return;  // unscheduled while it was being parsed
    delivery = state_->nextDelivery++;
    state_->posted.emplace(delivery, Delivery{std::move(*state_->currentCallback), std::move(tree)});
    state_->currentCallback.reset();
  }
  // Posted outside the lock: an unschedule in between removes the entry, and the task finds nothing.
  postToMainThread_([state = state_, delivery] { deliver(state, delivery); });
}

void KLXmlParser::onStart() {
  while (auto data = dequeueParseJob()) processParseJob(*data);
}

void KLXmlParser::deliver(const std::shared_ptr<State>& state, uint64_t delivery) {
  std::optional<Delivery> taken;
  {
    std::lock_guard lock(state->mutex);
    auto it = state->posted.find(delivery);
    if (it == state->posted.end()) return;
    taken.emplace(std::move(it->second));
    state->posted.erase(it);
  }
  taken->callback(std::move(taken->tree));
}
