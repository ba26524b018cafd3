#pragma once

// Slow image work off the main thread: resizing a picture so that its longer side has a given
// length (ResizeImage) and re-rendering it upright (NormalizeImage). One worker thread per processor
// handles the jobs one at a time in the order they were scheduled; each result goes to its
// requester's action on the main run loop together with the requester's context value.
//
// A requester that goes away unschedules itself first; from then on its action is never called,
// whether its job was still queued, being worked on, or already posted to the main loop.

#include <any>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Platform/base/TargetAction.h"
#include "Platform/gfx/Image.h"

class KLImageProcessor {
 public:
  // Called with the result (null when the job produced none) and the context given when scheduling.
  using Callback = base::TargetAction<gfx::ImageRef, const std::any&>;
  // Hands a task to the main thread; by default base::RunLoop::main().post.
  using Poster = std::function<void(std::function<void()>)>;

  KLImageProcessor();
  explicit KLImageProcessor(Poster postToMainThread);
  // Stops the worker after its current job; results not yet delivered are dropped.
  ~KLImageProcessor();
  KLImageProcessor(const KLImageProcessor&) = delete;
  KLImageProcessor& operator=(const KLImageProcessor&) = delete;

  // Starts the worker thread. Called once.
  void start();

  // Queues a resize of image to a longer side of `size` pixels. Any thread. The callback's target
  // identifies the requester for unscheduling and must not be null.
  void scheduleResizeOfImage(gfx::ImageRef image, uint32_t size, Callback callback, std::any context = {});
  // Queues the re-rendering of image upright, without its orientation tag.
  void scheduleNormalizationOfImage(gfx::ImageRef image, Callback callback, std::any context = {});

  // Drops every queued job of target, the result of its job in progress and its results posted to
  // the main loop but not yet delivered. Called on the main thread, target's action is never called
  // after this returns.
  void unscheduleTarget(const void* target);

 private:
  enum class Operation { Resize, Normalize };
  struct Job {
    Operation operation;
    gfx::ImageRef image;
    uint32_t size = 0;
    Callback callback;
    std::any context;
  };
  struct Work {  // what the worker needs of a job; the callback and context stay with the state
    Operation operation;
    gfx::ImageRef image;
    uint32_t size = 0;
  };
  struct Delivery {
    Callback callback;
    std::any context;
    gfx::ImageRef image;
  };
  // Shared with the deliveries posted to the main loop, which may outlive the processor.
  struct State {
    std::mutex mutex;
    std::condition_variable condition;
    std::deque<Job> imageJobs;
    // The requester of the job in progress; emptied when its target is unscheduled meanwhile.
    std::optional<Delivery> current;
    std::map<uint64_t, Delivery> posted;  // by delivery number
    uint64_t nextDelivery = 0;
    bool done = false;
  };

  void enqueueImageJob(Job job);
  std::optional<Work> dequeueImageJob();
  void processImageJob(Work work);
  void onStart();
  static void onCallback(const std::shared_ptr<State>& state, uint64_t delivery);

  Poster postToMainThread_;
  std::shared_ptr<State> state_;
  std::thread worker_;
};
