#pragma once

// Slow image work off the main thread: resizing a picture so that its longer side has a given
// length (ResizeImage) and re-rendering it upright (NormalizeImage). One worker thread per processor
// handles the jobs one at a time in the order they were scheduled; each result goes to its
// requester's action on the main run loop together with the requester's context value.
//
// A requester that goes away unschedules itself first; from then on its action is never called,
// whether its job was still queued, being worked on, or already posted to the main loop.

#include <any>
#include <cstdint>
#include <functional>

#include "Platform/base/TargetAction.h"
#include "Platform/base/WorkerQueue.h"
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
  ~KLImageProcessor() = default;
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
  struct Work {
    Operation operation;
    gfx::ImageRef image;
    uint32_t size = 0;
  };
  static gfx::ImageRef perform(Work work);
  void schedule(Work work, Callback callback, std::any context);

  base::WorkerQueue<Work, gfx::ImageRef> queue_;
};
