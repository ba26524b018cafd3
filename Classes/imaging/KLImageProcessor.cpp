/*
 * Packs each resize or normalize request into a Work record and hands it to one WorkerQueue, which
 * runs the static perform on its worker and returns the image to a closure holding the caller's
 * callback and context. By default, finished results are posted to the main run loop; the second
 * constructor accepts any poster. Jobs are filed under the callback's target, the same key
 * unscheduleTarget drops.
 */
#include "Classes/imaging/KLImageProcessor.h"

#include <utility>

#include "Classes/imaging/KLGraphics.h"
#include "Platform/base/Assert.h"
#include "Platform/base/RunLoop.h"

KLImageProcessor::KLImageProcessor()
    : KLImageProcessor([](std::function<void()> task) { base::RunLoop::main().post(std::move(task)); }) {}

KLImageProcessor::KLImageProcessor(Poster postToMainThread)
    : queue_(&KLImageProcessor::perform, std::move(postToMainThread)) {}

void KLImageProcessor::start() { queue_.start(); }

void KLImageProcessor::scheduleResizeOfImage(gfx::ImageRef image, uint32_t size, Callback callback,
                                             std::any context) {
  schedule(Work{Operation::Resize, std::move(image), size}, std::move(callback), std::move(context));
}

void KLImageProcessor::scheduleNormalizationOfImage(gfx::ImageRef image, Callback callback,
                                                    std::any context) {
  schedule(Work{Operation::Normalize, std::move(image), 0}, std::move(callback), std::move(context));
}

void KLImageProcessor::unscheduleTarget(const void* target) { queue_.unschedule(target); }

void KLImageProcessor::schedule(Work work, Callback callback, std::any context) {
  KL_ASSERT(callback.target() != nullptr);
  const void* target = callback.target();
  // The context travels with the callback: both stay off the worker thread.
  queue_.schedule(std::move(work), target,
                  [callback = std::move(callback), context = std::move(context)](gfx::ImageRef image) {
                    callback(std::move(image), context);
                  });
}

gfx::ImageRef KLImageProcessor::perform(Work work) {
  // Runs on the worker thread. Any operation other than Resize normalizes, so a normalize job's
  // size of 0 is never read.
  return work.operation == Operation::Resize ? ResizeImage(work.image, work.size)
                                             : NormalizeImage(work.image);
}
