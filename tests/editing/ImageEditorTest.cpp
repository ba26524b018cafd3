// The editing model: history and undo position, the size fold, the full-size render and saving.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "Classes/editing/KLAdjustmentOperations.h"
#include "Classes/editing/KLGeometricOperations.h"
#include "Classes/editing/KLImageEditor.h"
#include "Classes/imaging/KLGraphics.h"
#include "Platform/base/RunLoop.h"
#include "tests/editing/EditingFixtures.h"

namespace {

using namespace std::chrono_literals;
constexpr float kPi = std::numbers::pi_v<float>;

std::unique_ptr<KLEditOperation> exposure(float amount) {
  auto op = std::make_unique<KLExposureOperation>();
  op->setAmount(amount);
  return op;
}

float exposureOf(const KLEditOperation* op) { return dynamic_cast<const KLExposureOperation&>(*op).amount(); }

std::unique_ptr<KLEditOperation> crop(gfx::Rect bounds) {
  auto op = std::make_unique<KLCropOperation>();
  op->setBounds(bounds);
  return op;
}

std::unique_ptr<KLEditOperation> rotate(float angle) {
  auto op = std::make_unique<KLRotateOperation>();
  op->setRotation(angle);
  return op;
}

struct CountingDelegate : KLImageEditorDelegate {
  int updates = 0;
  bool onMainThread = true;
  void imageEditorDidUpdate(KLImageEditor&) override {
    ++updates;
    onMainThread = onMainThread && base::RunLoop::isMainThread();
  }
};

// Pixels of an image as a context, for comparisons.
std::unique_ptr<KLBitmapContext> contextOf(const gfx::ImageRef& image) {
  return CreateContextWithImage(*image);
}

TEST(ImageEditorTest, CommitAfterUndoDropsTheUndoneOperations) {
  KLImageEditor editor(kle::uniqueImage(8, 8));
  CountingDelegate delegate;
  editor.addDelegate(&delegate);
  EXPECT_FALSE(editor.modified());
  EXPECT_FALSE(editor.canUndo());
  EXPECT_FALSE(editor.canRedo());

  for (float amount : {10.f, 20.f, 30.f}) editor.addOperation(exposure(amount));
  editor.undo();
  editor.undo();
  ASSERT_EQ(editor.operations().size(), 1u);
  EXPECT_TRUE(editor.canUndo());
  EXPECT_TRUE(editor.canRedo());
  EXPECT_EQ(editor.historyLength(), 3u);

  editor.addOperation(exposure(40));
  const auto ops = editor.operations();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(exposureOf(ops[0]), 10);
  EXPECT_EQ(exposureOf(ops[1]), 40);
  EXPECT_EQ(editor.historyLength(), 2u);
  EXPECT_FALSE(editor.canRedo());
  EXPECT_TRUE(editor.modified());
  EXPECT_EQ(delegate.updates, 6);  // three commits, two undos, one commit

  editor.undo();
  editor.undo();
  EXPECT_FALSE(editor.modified());
  EXPECT_FALSE(editor.canUndo());
  editor.undo();  // nothing left to undo: no change, no notification
  EXPECT_EQ(editor.operationIndex(), 0u);
  EXPECT_EQ(delegate.updates, 8);
  editor.redo();
  editor.redo();
  editor.redo();  // nothing left to redo
  EXPECT_EQ(editor.operationIndex(), 2u);
  EXPECT_EQ(delegate.updates, 10);
  EXPECT_TRUE(delegate.onMainThread);
}

TEST(ImageEditorTest, SizeFollowsTheOperationsInEffect) {
  KLImageEditor editor(kle::uniqueImage(40, 30, gfx::Orientation::Right));  // upright 30 x 40
  EXPECT_EQ(editor.size(), (gfx::Size{30, 40}));
  editor.addOperation(crop({5, 5, 20, 10}));
  EXPECT_EQ(editor.size(), (gfx::Size{20, 10}));
  editor.addOperation(rotate(kPi / 2));
  EXPECT_EQ(editor.size(), (gfx::Size{10, 20}));
  EXPECT_EQ(editor.calculateSize(), editor.size());
  editor.undo();
  EXPECT_EQ(editor.size(), (gfx::Size{20, 10}));
  editor.undo();
  EXPECT_EQ(editor.size(), (gfx::Size{30, 40}));
  editor.redo();
  editor.redo();
  EXPECT_EQ(editor.size(), (gfx::Size{10, 20}));
}

TEST(ImageEditorTest, DelegatesAreToldOnTheMainThreadAndRemovedOnesAreNot) {
  KLImageEditor editor(kle::uniqueImage(4, 4));
  CountingDelegate kept, removed;
  editor.addDelegate(&kept);
  editor.addDelegate(&removed);
  editor.addDelegate(&removed);
  editor.removeDelegate(&removed);  // every entry goes

  std::thread([&] { editor.imageEditorDidUpdate(); }).join();
  EXPECT_EQ(kept.updates, 0);  // posted, not called on the other thread
  EXPECT_TRUE(base::RunLoop::main().runUntil([&] { return kept.updates == 1; }, 5s));
  EXPECT_TRUE(kept.onMainThread);
  EXPECT_EQ(removed.updates, 0);
}

TEST(ImageEditorTest, FullSizeRenderDrawsTheOriginalUprightThenEveryOperation) {
  const gfx::ImageRef original = kle::uniqueImage(48, 32, gfx::Orientation::Right);
  KLImageEditor editor(original);
  editor.addOperation(exposure(30));
  editor.addOperation(crop({2, 3, 20, 40}));

  auto expected = contextOf(original);  // upright, 32 x 48
  ASSERT_EQ(expected->size(), (gfx::Size{32, 48}));
  KLExposureOperation expose;
  expose.setAmount(30);
  expose.apply(*expected, 1);
  KLCropOperation cut;
  cut.setBounds({2, 3, 20, 40});
  cut.applyFinal(*expected, 1);

  const gfx::ImageRef rendered = editor.renderFullSize();
  ASSERT_TRUE(rendered);
  EXPECT_EQ(rendered->orientation(), gfx::Orientation::Up);
  EXPECT_EQ(rendered->size(), editor.size());
  EXPECT_TRUE(kle::samePixels(*contextOf(rendered), *expected));

  gfx::ImageRef saved;
  editor.saveWithTarget({&editor, "onSave", [&](gfx::ImageRef image) { saved = std::move(image); }});
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return saved != nullptr; }, 10s));
  EXPECT_EQ(saved->size(), (gfx::Size{20, 40}));
  EXPECT_TRUE(kle::samePixels(*contextOf(saved), *expected));
}

TEST(ImageEditorTest, SaveRendersTheHistoryAsItWasWhenTheSaveStarted) {
  KLImageEditor editor(kle::uniqueImage(64, 48));
  editor.addOperation(crop({0, 0, 32, 16}));
  gfx::ImageRef saved;
  editor.saveWithTarget({&editor, "onSave", [&](gfx::ImageRef image) { saved = std::move(image); }});
  editor.undo();
  editor.addOperation(crop({0, 0, 8, 8}));
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return saved != nullptr; }, 10s));
  EXPECT_EQ(saved->size(), (gfx::Size{32, 16}));
}

// An opaque upright picture over pixels of its own, as the JPEG decoder makes them.
gfx::ImageRef decodedImage(size_t width, size_t height) {
  const auto picture = kle::uniquePicture(width, height);
  const size_t bytes = picture->height() * picture->bytesPerRow();
  auto pixels = std::make_unique<uint8_t[]>(bytes);
  std::memcpy(pixels.get(), picture->data(), bytes);
  return gfx::Image::create(std::move(pixels),
                            {int(width), int(height), picture->bytesPerRow(), gfx::PixelFormat::Argb32},
                            gfx::Orientation::Up, /*opaque=*/true);
}

// Notes whether the original was still alive when the render applied it.
struct OriginalWatch : KLCopyableOperation<OriginalWatch> {
  std::weak_ptr<const gfx::Image> original;
  std::shared_ptr<std::atomic<bool>> originalAlive = std::make_shared<std::atomic<bool>>(false);
  void apply(KLBitmapContext&, float) override {
    if (!original.expired()) *originalAlive = true;
  }
};

TEST(ImageEditorTest, LastSaveRendersTheSamePictureAndLetsTheOriginalGoOnceDrawn) {
  // Upright and opaque, the original is copied page by page; turned, it is drawn.
  for (const bool upright : {true, false}) {
    SCOPED_TRACE(upright);
    gfx::ImageRef original =
        upright ? decodedImage(301, 203) : kle::uniqueImage(301, 203, gfx::Orientation::Right);
    gfx::ImageRef expected;
    {
      KLImageEditor reference(original);
      reference.addOperation(exposure(30));
      reference.addOperation(crop({2, 3, 150, 100}));
      expected = reference.renderFullSize();
    }
    auto watch = std::make_unique<OriginalWatch>();
    watch->original = original;
    const std::weak_ptr<const gfx::Image> watched = original;
    const auto originalAlive = watch->originalAlive;

    KLImageEditor editor(std::move(original));
    editor.addOperation(exposure(30));
    editor.addOperation(crop({2, 3, 150, 100}));
    editor.addOperation(std::move(watch));
    gfx::ImageRef saved;
    editor.saveLastWithTarget({&editor, "onSave", [&](gfx::ImageRef image) { saved = std::move(image); }});
    EXPECT_EQ(editor.originalImage(), nullptr);
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return saved != nullptr; }, 10s));
    EXPECT_TRUE(kle::samePixels(*contextOf(saved), *contextOf(expected)));
    EXPECT_FALSE(*originalAlive);  // gone before the operations ran
    EXPECT_TRUE(watched.expired());
  }
}

TEST(ImageEditorTest, EditorDestroyedDuringSaveNeverCallsTheAction) {
  bool called = false;
  {
    KLImageEditor editor(kle::uniqueImage(1200, 900));
    for (int i = 0; i < 4; ++i) {
      auto softFocus = std::make_unique<KLSoftFocusOperation>();
      softFocus->setAmount(20);
      editor.addOperation(std::move(softFocus));
    }
    editor.saveWithTarget({&editor, "onSave", [&](gfx::ImageRef) { called = true; }});
  }
  // Whatever the thread had posted before it was joined is in the queue now.
  base::RunLoop::main().runPending();
  EXPECT_FALSE(called);
}

TEST(ImageEditorTest, SavesRunOneAtATimeInTheOrderAskedFor) {
  KLImageEditor editor(kle::uniqueImage(64, 48));
  auto probe = std::make_shared<kle::Probe>();
  auto op = std::make_unique<kle::ProbeOperation>(probe);
  kle::ProbeOperation* live = op.get();
  editor.addOperation(std::move(op));

  // Three saves of three states of the history; the first is held on the worker while the others
  // are asked for.
  probe->holdNext = true;
  std::vector<int> delivered;
  for (int value : {1, 2, 3}) {
    live->value = value;
    editor.saveWithTarget({&editor, "onSave", [&delivered](gfx::ImageRef image) {
                             ASSERT_TRUE(image);
                             delivered.push_back(kle::pixelAt(*contextOf(image), 0, 0).r);
                           }});
  }
  ASSERT_TRUE(probe->waitUntilHeld());
  // While the first save renders, the others wait: they do not render beside it.
  EXPECT_FALSE(base::RunLoop::main().runUntil([&] { return probe->appliedSoFar().size() > 1; }, 200ms));
  EXPECT_EQ(probe->appliedSoFar(), (std::vector<int>{1}));

  probe->release();
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return delivered.size() == 3; }, 10s));
  EXPECT_EQ(probe->appliedSoFar(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(delivered, (std::vector<int>{1, 2, 3}));
}

TEST(ImageEditorDeathTest, AWorkerCallingAMainThreadEntryPointStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  KLImageEditor editor(kle::uniqueImage(8, 8));
  CountingDelegate delegate;
  const std::function<void()> calls[] = {
      [&] { editor.addOperation(exposure(1)); },
      [&] { editor.undo(); },
      [&] {
        editor.saveWithTarget({&editor, "onSave", [](gfx::ImageRef) {}});
      },
      [&] { editor.addDelegate(&delegate); },
  };
  for (const auto& call : calls) EXPECT_DEATH(std::thread(call).join(), "isMainThread");
}

}  // namespace
