// The image processor's jobs and its promise never to call a requester that has unscheduled itself.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/imaging/KLImageProcessor.h"
#include "Platform/base/RunLoop.h"

namespace {

using namespace std::chrono_literals;

// Builds an opaque-white Argb32 picture with a stride of exactly 4 bytes per pixel, so 100 x 50
// needs 20000 bytes; the pixel memory moves into the image and `tag` becomes its orientation.
gfx::ImageRef picture(int width, int height, gfx::Orientation tag = gfx::Orientation::Up) {
  const size_t stride = size_t(width) * 4;
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[stride * height]);
  std::memset(pixels.get(), 0xFF, stride * height);
  return gfx::Image::create(std::move(pixels), {width, height, stride, gfx::PixelFormat::Argb32}, tag, true);
}

// One delivered callback: who asked, the image that came back, and the int context, or -1 when
// none was given.
struct Result {
  std::string who;
  gfx::ImageRef image;
  int context;
};

// Requesters record their results in arrival order.
struct Recorder {
  std::vector<Result> results;
  // The context must hold an int or be empty, since any other type would make the any_cast throw;
  // the lambda captures `this`, so the Recorder must outlive every delivery.
  KLImageProcessor::Callback callbackFor(const void* target, std::string who) {
    return KLImageProcessor::Callback(
        target, "onImageProcessed", [this, who](gfx::ImageRef image, const std::any& context) {
          results.push_back({who, std::move(image), context.has_value() ? std::any_cast<int>(context) : -1});
        });
  }
};

// Five jobs for two targets must come back in the order they were scheduled. Resizing 100 x 50 to
// 20 keeps the aspect, giving 20 x 10, and normalizing a 40 x 20 picture tagged Left swaps its
// sides to an upright 20 x 40.
TEST(ImageProcessor, DeliversResultsInOrderOnTheMainLoop) {
  Recorder recorder;
  int a = 0, b = 0;
  KLImageProcessor processor;
  processor.start();
  const gfx::ImageRef wide = picture(100, 50), turned = picture(40, 20, gfx::Orientation::Left);
  processor.scheduleResizeOfImage(wide, 20, recorder.callbackFor(&a, "a"), 1);
  processor.scheduleNormalizationOfImage(turned, recorder.callbackFor(&b, "b"), 2);
  processor.scheduleResizeOfImage(wide, 100, recorder.callbackFor(&a, "a"), 3);  // already that size
  processor.scheduleResizeOfImage(nullptr, 10, recorder.callbackFor(&b, "b"));
  processor.scheduleNormalizationOfImage(wide, recorder.callbackFor(&a, "a"), 5);
  // Deliveries arrive through the main loop, so `results` is only touched on this thread while
  // runUntil spins it.
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return recorder.results.size() == 5; }, 10s));

  const auto& r = recorder.results;
  EXPECT_EQ(r[0].who, "a");
  EXPECT_EQ(r[0].context, 1);
  EXPECT_EQ(r[0].image->size(), (gfx::Size{20, 10}));
  EXPECT_EQ(r[1].context, 2);
  EXPECT_EQ(r[1].image->orientation(), gfx::Orientation::Up);
  EXPECT_EQ(r[1].image->size(), (gfx::Size{20, 40}));
  EXPECT_EQ(r[2].image, wide);
  EXPECT_EQ(r[3].who, "b");
  EXPECT_EQ(r[3].image, nullptr);
  EXPECT_EQ(r[3].context, -1);  // no context given: none comes back
  EXPECT_EQ(r[4].image, wide);  // already upright
}

TEST(ImageProcessor, UnscheduledQueuedJobsAreDropped) {
  Recorder recorder;
  int a = 0, b = 0;
  KLImageProcessor processor;  // not started yet: every job stays queued
  for (int i = 0; i < 3; ++i) {
    processor.scheduleResizeOfImage(picture(10, 10), 5, recorder.callbackFor(&a, "a"), i);
    processor.scheduleResizeOfImage(picture(10, 10), 5, recorder.callbackFor(&b, "b"), i);
  }
  // Only the queued jobs of `a` are removed; the three of `b` keep their order and contexts 0, 1,
  // 2.
  processor.unscheduleTarget(&a);
  processor.start();
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return recorder.results.size() == 3; }, 10s));
  // Runs anything still posted after the third result, so a stray delivery for `a` would make the
  // size check fail.
  base::RunLoop::main().runPending();
  ASSERT_EQ(recorder.results.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(recorder.results[i].who, "b");
    EXPECT_EQ(recorder.results[i].context, i);
  }
}

TEST(ImageProcessor, ResultsPostedButNotDeliveredAreDropped) {
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
  // The processor posts its results through this function instead of the main loop, so the test
  // decides when they run; the mutex is needed because the processor calls it from another thread.
  KLImageProcessor processor([&](std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      posted.push_back(std::move(task));
    }
    base::RunLoop::main().post([] {});  // wakes the test's runUntil
  });
  Recorder recorder;
  int a = 0, b = 0;
  processor.start();
  processor.scheduleResizeOfImage(picture(10, 10), 5, recorder.callbackFor(&a, "a"), 1);
  processor.scheduleResizeOfImage(picture(10, 10), 5, recorder.callbackFor(&b, "b"), 2);
  ASSERT_TRUE(base::RunLoop::main().runUntil(
      [&] {
        std::lock_guard lock(mutex);
        return posted.size() == 2;
      },
      10s));
  // Both results are already posted but not yet run, so the task stored for `a` must do nothing
  // when it runs below.
  processor.unscheduleTarget(&a);
  for (auto& task : posted) task();
  ASSERT_EQ(recorder.results.size(), 1u);
  EXPECT_EQ(recorder.results[0].who, "b");
}

TEST(ImageProcessor, NoCallbackAfterUnscheduleWhileWorking) {
  // Jobs are unscheduled at every stage: queued, being resized, posted. Whatever the timing, no
  // result reaches a requester after its unschedule returned, and the others get all of theirs.
  struct Requester {
    bool unscheduled = false;
    int late = 0, delivered = 0;
  };
  // Twenty rounds vary the timing, so unschedules land at different stages of the work.
  for (int round = 0; round < 20; ++round) {
    std::vector<Requester> requesters(6);
    Requester keeper;
    KLImageProcessor processor;
    processor.start();
    auto callback = [](Requester& r) {
      return KLImageProcessor::Callback(&r, "onImageResized", [&r](gfx::ImageRef, const std::any&) {
        ++r.delivered;
        if (r.unscheduled) ++r.late;
      });
    };
    // A 600 x 400 source makes each resize slow enough for an unschedule to meet a job that is
    // still running.
    const gfx::ImageRef big = picture(600, 400);
    for (int i = 0; i < 3; ++i) {
      for (auto& r : requesters) processor.scheduleResizeOfImage(big, 50 + i, callback(r));
      processor.scheduleResizeOfImage(big, 60, callback(keeper));
    }
    for (auto& r : requesters) {
      // Lets the results posted so far through before each unschedule, so each requester is cut
      // off at a different point.
      base::RunLoop::main().runPending();
      processor.unscheduleTarget(&r);
      // Set only after unscheduleTarget returned: any callback that runs afterwards counts as
      // late.
      r.unscheduled = true;
    }
    // The keeper is never unscheduled and must still receive all three of its results.
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return keeper.delivered == 3; }, 20s));
    base::RunLoop::main().runPending();
    for (const auto& r : requesters) EXPECT_EQ(r.late, 0);
  }
}

// Jobs are still queued or running when the processor is destroyed; afterwards nothing may reach
// the recorder, which outlives the processor.
TEST(ImageProcessor, DestroyingTheProcessorDropsWhatIsNotDelivered) {
  Recorder recorder;
  int a = 0;
  {
    KLImageProcessor processor;
    processor.start();
    for (int i = 0; i < 5; ++i)
      processor.scheduleResizeOfImage(picture(300, 300), 30, recorder.callbackFor(&a, "a"), i);
  }
  base::RunLoop::main().runPending();
  EXPECT_TRUE(recorder.results.empty());
}

}  // namespace
