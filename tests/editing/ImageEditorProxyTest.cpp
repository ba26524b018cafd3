// The live preview: fitting the view, the stored original, preview sessions with commit and cancel,
// only the latest parameters rendered, undo by replay and redo, failures, and teardown mid-work.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "Classes/editing/KLAdjustmentOperations.h"
#include "Classes/editing/KLGeometricOperations.h"
#include "Classes/editing/KLImageEditorProxy.h"
#include "Classes/imaging/KLGraphics.h"
#include "Platform/base/Files.h"
#include "Platform/base/RunLoop.h"
#include "tests/editing/EditingFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using kle::Argb;
using kle::Probe;
using kle::ProbeOperation;

// Counts update notifications and records whether all of them came on the main thread.
// onMainThread starts true and stays false once any call arrives from another thread.
struct CountingDelegate : KLImageEditorProxyDelegate {
  int updates = 0;
  bool onMainThread = true;
  void imageEditorProxyDidUpdate(KLImageEditorProxy&) override {
    ++updates;
    onMainThread = onMainThread && base::RunLoop::isMainThread();
  }
};

std::shared_ptr<KLEditOperation> exposure(float amount) {
  auto op = std::make_shared<KLExposureOperation>();
  op->setAmount(amount);
  return op;
}

// The bounds are in full-size pixels, not preview pixels.
std::shared_ptr<KLEditOperation> crop(gfx::Rect bounds) {
  auto op = std::make_shared<KLCropOperation>();
  op->setBounds(bounds);
  return op;
}

// An empty context counts as all matching.
bool allPixels(const KLBitmapContext& context, Argb value) {
  for (size_t y = 0; y < context.height(); ++y)
    for (size_t x = 0; x < context.width(); ++x)
      if (!(kle::pixelAt(context, x, y) == value)) return false;
  return true;
}

class ImageEditorProxyTest : public ::testing::Test {
 protected:
  // The delegate is added before setViewSize, so the first build of the preview is counted and
  // delegate.updates is 1 after opening. Calling open again replaces the previous editor and
  // proxy.
  void open(gfx::ImageRef image, gfx::Size view = {480, 480}) {
    editor = std::make_shared<KLImageEditor>(std::move(image));
    proxy = std::make_unique<KLImageEditorProxy>(editor);
    proxy->addDelegate(&delegate);
    proxy->setViewSize(view);
  }
  // Copies the proxy's current image into a fresh context, so later renders do not change this
  // snapshot.
  std::unique_ptr<KLBitmapContext> preview() const { return CreateContextWithImage(*proxy->copyImage()); }
  // Waits for the preview render before committing, so the committed picture shows this operation.
  void commit(std::shared_ptr<KLEditOperation> op) {
    proxy->beginOperationPreview(std::move(op));
    proxy->waitOnPreview();
    proxy->endOperationPreviewAndCommit(true);
  }
  // Runs an undo or redo to its end; its outcome.
  bool step(bool undo) {
    // If the callback does not come within 10 s, runUntil fails the expectation and step returns
    // false.
    std::optional<bool> outcome;
    KLImageEditorProxy::EditCallback callback(this, "onStep",
                                              [&](KLImageEditorProxy&, bool done) { outcome = done; });
    undo ? proxy->undoWithTarget(callback) : proxy->redoWithTarget(callback);
    EXPECT_TRUE(base::RunLoop::main().runUntil([&] { return outcome.has_value(); }, 10s));
    return outcome.value_or(false);
  }

  klt::ScopedUserDirs user;
  CountingDelegate delegate;
  std::shared_ptr<KLImageEditor> editor;
  std::unique_ptr<KLImageEditorProxy> proxy;
};

TEST_F(ImageEditorProxyTest, ViewSizeFitsThePreviewAndStoresTheOriginal) {
  open(kle::uniqueImage(1600, 1200));
  // 1600 x 1200 in a 480 x 480 view gives the scale min(480 / 1600, 480 / 1200) = 0.3, so the
  // preview is 480 x 360.
  EXPECT_FLOAT_EQ(proxy->scale(), 0.3f);
  EXPECT_EQ(proxy->size(), (gfx::Size{480, 360}));
  EXPECT_EQ(proxy->originalSize(), (gfx::Size{1600, 1200}));
  EXPECT_EQ(delegate.updates, 1);
  const std::string original = KLImageEditorProxy::originalImagePath();
  EXPECT_EQ(original, user.root() + "/data/KLMobile/Edit/Original.rbmp");
  auto stored = KLBitmapContext::bitmapContextWithPath(original).valueOr(nullptr);
  ASSERT_TRUE(stored);
  // The stored original holds the same pixels as the scaled preview, not the 1600 x 1200 photo.
  EXPECT_TRUE(kle::samePixels(*stored, *preview()));

  // Removing the file shows whether the next call writes it again.
  ASSERT_TRUE(base::files::remove(original));
  proxy->setViewSize({480, 480});  // the same size: nothing is rebuilt or written
  EXPECT_FALSE(base::files::exists(original));
  EXPECT_EQ(delegate.updates, 1);
}

TEST_F(ImageEditorProxyTest, PreviewNeverEnlargesAndTurnsTaggedPhotosUpright) {
  struct Case {
    size_t width, height;
    gfx::Orientation orientation;
    float scale;
    gfx::Size preview;
  };
  // 200 x 100 fits, so the scale stays 1. The Right-tagged 1200 x 1600 is shown upright as 1600 x
  // 1200, giving 0.3. 960 x 100 is limited by its width: 480 / 960 = 0.5.
  for (const Case& c : {Case{200, 100, gfx::Orientation::Up, 1, {200, 100}},
                        Case{1200, 1600, gfx::Orientation::Right, 0.3f, {480, 360}},
                        Case{960, 100, gfx::Orientation::Up, 0.5f, {480, 50}}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const gfx::ImageRef image = kle::uniqueImage(c.width, c.height, c.orientation);
    open(image);
    EXPECT_FLOAT_EQ(proxy->scale(), c.scale);
    EXPECT_EQ(proxy->size(), c.preview);
    // Only the unscaled case can be compared pixel for pixel with the source.
    if (c.scale == 1) {
      EXPECT_TRUE(kle::samePixels(*preview(), *CreateContextWithImage(*image)));
    }
  }
}

TEST_F(ImageEditorProxyTest, CancelRestoresThePixelsAndLeavesTheHistory) {
  open(kle::uniqueImage(640, 480));
  auto before = preview();
  proxy->beginOperationPreview(exposure(60));
  proxy->waitOnPreview();
  // Checking that the preview did change makes the restore below meaningful.
  EXPECT_FALSE(kle::samePixels(*preview(), *before));
  proxy->endOperationPreviewAndCommit(false);
  EXPECT_TRUE(kle::samePixels(*preview(), *before));
  EXPECT_FALSE(editor->modified());
  EXPECT_EQ(proxy->previewOperation(), nullptr);
  // Every notification during the session arrived on the main thread.
  EXPECT_TRUE(delegate.onMainThread);
}

TEST_F(ImageEditorProxyTest, UndoAfterCropReplaysTheOriginalAndRedoCropsAgain) {
  open(kle::uniqueImage(1920, 1440));  // scale 0.25
  auto uncropped = preview();
  commit(crop({100, 200, 800, 600}));
  // 800 x 600 at scale 0.25 is 200 x 150, and originalSize becomes the crop's full size.
  EXPECT_EQ(proxy->size(), (gfx::Size{200, 150}));
  EXPECT_EQ(proxy->originalSize(), (gfx::Size{800, 600}));
  auto cropped = preview();
  ASSERT_EQ(editor->operations().size(), 1u);

  // Undo replays from the stored original, which brings back the uncropped pixels.
  EXPECT_TRUE(step(/*undo=*/true));
  EXPECT_TRUE(kle::samePixels(*preview(), *uncropped));
  EXPECT_FALSE(editor->modified());
  EXPECT_TRUE(editor->canRedo());

  EXPECT_TRUE(step(/*undo=*/false));
  EXPECT_TRUE(kle::samePixels(*preview(), *cropped));
  // After the redo, one operation is in effect again.
  EXPECT_EQ(editor->operationIndex(), 1u);
  EXPECT_FALSE(step(/*undo=*/false));  // nothing left to redo
  EXPECT_TRUE(kle::samePixels(*preview(), *cropped));

  // Saving works from the full-size photo, whatever the preview's scale.
  gfx::ImageRef saved;
  // The callback stores the image, and the run loop is driven until it has arrived.
  editor->saveWithTarget({this, "onSave", [&](gfx::ImageRef image) { saved = std::move(image); }});
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return saved != nullptr; }, 10s));
  EXPECT_EQ(saved->size(), (gfx::Size{800, 600}));
}

TEST_F(ImageEditorProxyTest, UndoReplaysEveryOperationLeftInEffect) {
  open(kle::uniqueImage(300, 200));
  commit(exposure(40));
  auto afterFirst = preview();
  commit(crop({10, 10, 200, 100}));
  commit(exposure(-30));
  // Two undos leave only the first exposure in effect.
  EXPECT_TRUE(step(true));
  EXPECT_TRUE(step(true));
  EXPECT_TRUE(kle::samePixels(*preview(), *afterFirst));
  commit(exposure(10));  // drops the two undone operations
  EXPECT_FALSE(editor->canRedo());
  // The first exposure and the new one remain.
  EXPECT_EQ(editor->operations().size(), 2u);
}

TEST_F(ImageEditorProxyTest, RapidChangesRenderOnlyTheLatestParameters) {
  open(kle::uniqueImage(64, 48));
  auto probe = std::make_shared<Probe>();
  // holdNext makes the first render wait for release, so the updates below queue behind it.
  probe->holdNext = true;
  auto op = std::make_shared<ProbeOperation>(probe);
  proxy->beginOperationPreview(op);
  ASSERT_TRUE(probe->waitUntilHeld());  // the first render is in progress
  // Three updates while the render is held collapse into one pending render.
  for (int value : {1, 2, 3}) {
    op->value = value;
    proxy->updateOperationPreview();
  }
  op->value = 99;  // the live object changes; the queued snapshot does not
  probe->release();
  proxy->waitOnPreview();
  // Only the starting value 0 and the last queued snapshot 3 are rendered; 1 and 2 were replaced,
  // and 99 was set after the last update.
  EXPECT_EQ(probe->applied, (std::vector<int>{0, 3}));
  EXPECT_TRUE(allPixels(*preview(), ProbeOperation::paint(3)));
  proxy->endOperationPreviewAndCommit(false);
}

TEST_F(ImageEditorProxyTest, CommitShowsTheLatestParametersEvenWhenTheirRenderWasStillPending) {
  open(kle::uniqueImage(64, 48));
  auto probe = std::make_shared<Probe>();
  probe->holdNext = true;
  auto op = std::make_shared<ProbeOperation>(probe);
  proxy->beginOperationPreview(op);
  ASSERT_TRUE(probe->waitUntilHeld());
  // The update is queued while the first render is still held.
  op->value = 5;
  proxy->updateOperationPreview();
  probe->release();
  proxy->endOperationPreviewAndCommit(true);  // no wait: value 5 may not have been rendered yet
  EXPECT_TRUE(allPixels(*preview(), ProbeOperation::paint(5)));
  ASSERT_EQ(editor->operations().size(), 1u);
  base::RunLoop::main().runPending();  // a render posted by the ended session is not installed
  EXPECT_TRUE(allPixels(*preview(), ProbeOperation::paint(5)));
}

TEST_F(ImageEditorProxyTest, ARebuildOfTheStartingPictureSurvivesTheRequestThatReplacesIt) {
  open(kle::uniqueImage(64, 48));  // scale 1
  auto probe = std::make_shared<Probe>();
  probe->holdNext = true;
  auto op = std::make_shared<ProbeOperation>(probe);
  proxy->beginOperationPreview(op);
  ASSERT_TRUE(probe->waitUntilHeld());
  // Both wait while the first render is held; the second replaces the first, which asked for the
  // starting picture to be rebuilt from a larger photo.
  const gfx::ImageRef larger = kle::uniqueImage(960, 720);
  op->value = 1;
  // The request carries a 960 x 720 picture for the starting point; at 480 x 480 that means scale
  // 0.5 and 480 x 360.
  proxy->enqueueOperation(*op, larger);
  op->value = 2;
  proxy->updateOperationPreview();
  probe->release();
  proxy->waitOnPreview();
  // Value 1 is never rendered, yet its rebuild still takes effect: the scale below is 0.5.
  EXPECT_EQ(probe->appliedSoFar(), (std::vector<int>{0, 2}));
  EXPECT_FLOAT_EQ(proxy->scale(), 0.5f);
  EXPECT_EQ(proxy->size(), (gfx::Size{480, 360}));
  EXPECT_TRUE(allPixels(*preview(), ProbeOperation::paint(2)));
  proxy->endOperationPreviewAndCommit(false);  // back to the rebuilt starting picture
  KLBitmapContext rebuilt(gfx::Size{480, 360});
  DrawImageInContext(*larger, rebuilt);
  EXPECT_TRUE(kle::samePixels(*preview(), rebuilt));
}

TEST_F(ImageEditorProxyTest, UndoAfterARebuildReplaysAtTheRebuiltScale) {
  open(kle::uniqueImage(64, 48));  // scale 1, a 64 x 48 stored original
  const gfx::ImageRef larger = kle::uniqueImage(960, 720);
  auto op = exposure(30);
  proxy->beginOperationPreview(op);
  // Asks for the starting picture to be rebuilt from the larger image while the session is open.
  proxy->enqueueOperation(*op, larger);
  proxy->waitOnPreview();
  proxy->endOperationPreviewAndCommit(true);
  ASSERT_FLOAT_EQ(proxy->scale(), 0.5f);
  commit(exposure(-20));
  ASSERT_TRUE(step(true));
  // The replay starts from the rebuilt picture at 480 x 360, not from the 64 x 48 one.
  KLBitmapContext expected(gfx::Size{480, 360});
  DrawImageInContext(*larger, expected);
  // The expected picture is the larger image drawn at 480 x 360 and then the first exposure
  // applied at 0.5.
  exposure(30)->apply(expected, 0.5f);
  EXPECT_EQ(proxy->size(), (gfx::Size{480, 360}));
  EXPECT_TRUE(kle::samePixels(*preview(), expected));
}

TEST_F(ImageEditorProxyTest, RenderOfAnEndedSessionIsNeverInstalled) {
  open(kle::uniqueImage(64, 48));
  auto before = preview();
  auto probe = std::make_shared<Probe>();
  probe->holdNext = true;
  proxy->beginOperationPreview(std::make_shared<ProbeOperation>(probe));
  ASSERT_TRUE(probe->waitUntilHeld());
  // The render is released just as the session ends; runPending delivers whatever it posted, and
  // that must be dropped.
  probe->release();
  proxy->endOperationPreviewAndCommit(false);
  base::RunLoop::main().runPending();
  EXPECT_TRUE(kle::samePixels(*preview(), *before));
}

TEST_F(ImageEditorProxyTest, UndoRequestedDuringAPreviewWaitsForItsEnd) {
  open(kle::uniqueImage(200, 100));
  auto original = preview();
  commit(exposure(50));
  std::optional<bool> outcome;
  proxy->beginOperationPreview(exposure(-20));
  proxy->undoWithTarget({this, "onUndo", [&](KLImageEditorProxy&, bool done) { outcome = done; }});
  proxy->waitOnPreview();
  base::RunLoop::main().runPending();
  // While the preview session is open, the undo has not run and has not reported.
  EXPECT_FALSE(outcome.has_value());
  proxy->endOperationPreviewAndCommit(false);
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return outcome.has_value(); }, 10s));
  EXPECT_TRUE(*outcome);
  EXPECT_TRUE(kle::samePixels(*preview(), *original));
}

TEST_F(ImageEditorProxyTest, CommitMadeWhileAnUndoRunsOutdatesTheUndo) {
  open(kle::uniqueImage(200, 100));
  commit(exposure(50));
  std::optional<bool> outcome;
  proxy->undoWithTarget({this, "onUndo", [&](KLImageEditorProxy&, bool done) { outcome = done; }});
  // This commit lands while the undo is still pending.
  commit(exposure(-20));
  auto afterCommit = preview();
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return outcome.has_value(); }, 10s));
  // The undo reports failure, and the history and the preview keep the commit.
  EXPECT_FALSE(*outcome);
  EXPECT_EQ(editor->operations().size(), 2u);
  EXPECT_TRUE(kle::samePixels(*preview(), *afterCommit));
}

TEST_F(ImageEditorProxyTest, UndoFailsCleanlyWhenTheOriginalCannotBeRead) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> breakOriginal;
  };
  // The original is made unreadable in three ways; a valid bitmap of another size is refused as
  // well.
  const Case cases[] = {
      {"missing", [](const std::string& path) { base::files::remove(path); }},
      {"damaged", [](const std::string& path) { std::ofstream(path) << "not a bitmap"; }},
      {"another picture",
       [](const std::string& path) { ASSERT_TRUE(kle::uniquePicture(10, 10)->save(path)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(kle::uniqueImage(320, 240));
    commit(exposure(30));
    auto edited = preview();
    c.breakOriginal(KLImageEditorProxy::originalImagePath());
    // A failed undo leaves the preview, the operation index and canUndo as they were.
    EXPECT_FALSE(step(true));
    EXPECT_TRUE(kle::samePixels(*preview(), *edited));
    EXPECT_EQ(editor->operationIndex(), 1u);
    EXPECT_TRUE(editor->canUndo());
  }
}

TEST_F(ImageEditorProxyTest, UndoFailsCleanlyWhenTheEditingFolderCannotBeMade) {
  const std::string blocker = user.root() + "/blocker";
  // A plain file stands where the data folder would be, so with XDG_DATA_HOME pointing at it the
  // editing folder cannot be created and editingFolderPath returns an empty string.
  std::ofstream(blocker) << "a file where a folder should be";
  klt::ScopedEnv data("XDG_DATA_HOME", blocker.c_str());
  EXPECT_EQ(KLImageEditorProxy::editingFolderPath(), "");
  open(kle::uniqueImage(320, 240));
  EXPECT_EQ(proxy->size(), (gfx::Size{320, 240}));  // the preview itself works
  commit(exposure(30));
  auto edited = preview();
  EXPECT_FALSE(step(true));
  EXPECT_TRUE(kle::samePixels(*preview(), *edited));
  EXPECT_EQ(editor->operationIndex(), 1u);
}

TEST_F(ImageEditorProxyTest, ReleaseDeletesTheStoredOriginal) {
  open(kle::uniqueImage(100, 100));
  const std::string original = KLImageEditorProxy::originalImagePath();
  // Opening writes the stored original.
  EXPECT_TRUE(base::files::exists(original));
  proxy.reset();
  EXPECT_FALSE(base::files::exists(original));
}

TEST_F(ImageEditorProxyTest, ReleaseLeavesTheOriginalANewerProxyWrote) {
  open(kle::uniqueImage(100, 100));
  // originalImagePath is static, so both proxies use the same file.
  const std::string original = KLImageEditorProxy::originalImagePath();
  auto newerEditor = std::make_shared<KLImageEditor>(kle::uniqueImage(80, 60));
  auto newer = std::make_unique<KLImageEditorProxy>(newerEditor);
  newer->setViewSize({480, 480});
  // Releasing the older proxy must not delete the file the newer one wrote.
  proxy.reset();
  ASSERT_TRUE(base::files::exists(original));
  // The newer proxy still undoes from its own original.
  newer->beginOperationPreview(exposure(20));
  newer->waitOnPreview();
  newer->endOperationPreviewAndCommit(true);
  std::optional<bool> undone;
  newer->undoWithTarget(KLImageEditorProxy::EditCallback(
      this, "onUndo", [&](KLImageEditorProxy&, bool done) { undone = done; }));
  ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return undone.has_value(); }, 10s));
  EXPECT_TRUE(*undone);
  // Releasing the proxy that wrote the file deletes it.
  newer.reset();
  EXPECT_FALSE(base::files::exists(original));
}

TEST_F(ImageEditorProxyTest, DestroyedWhilePreviewingAndUndoingDeliversNothing) {
  open(kle::uniqueImage(1600, 1200));
  for (float amount : {10.f, 20.f, 30.f}) commit(exposure(amount));
  bool called = false;
  proxy->undoWithTarget({this, "onUndo", [&](KLImageEditorProxy&, bool) { called = true; }});
  auto softFocus = std::make_shared<KLSoftFocusOperation>();
  softFocus->setAmount(30);
  proxy->beginOperationPreview(softFocus);
  softFocus->setAmount(40);
  proxy->updateOperationPreview();
  // The count is taken before destruction; nothing delivered after reset may raise it.
  const int updates = delegate.updates;
  proxy.reset();
  base::RunLoop::main().runPending();
  EXPECT_FALSE(called);
  EXPECT_EQ(delegate.updates, updates);
}

TEST_F(ImageEditorProxyTest, StopEndsTheThreadsButACommitStillShowsItsOperation) {
  open(kle::uniqueImage(64, 48));
  proxy->stop();
  auto probe = std::make_shared<Probe>();
  auto op = std::make_shared<ProbeOperation>(probe);
  op->value = 7;
  proxy->beginOperationPreview(op);
  proxy->waitOnPreview();  // returns: nothing renders after stop
  proxy->endOperationPreviewAndCommit(true);
  EXPECT_TRUE(allPixels(*preview(), ProbeOperation::paint(7)));
  EXPECT_EQ(editor->operations().size(), 1u);
}

using ImageEditorProxyDeathTest = ImageEditorProxyTest;

TEST_F(ImageEditorProxyDeathTest, PreconditionsNameTheirCondition) {
  // The threadsafe style runs the death statement in a newly started child, which matters when the
  // process has worker threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A second beginOperationPreview without ending the first dies with a message naming the file
  // and the failed condition.
  EXPECT_DEATH(
      {
        open(kle::uniqueImage(32, 32));
        proxy->beginOperationPreview(exposure(1));
        proxy->beginOperationPreview(exposure(2));
      },
      "Classes/KLImageEditorProxy.*_previewOperation == nil");
  // reloadContext during a preview session dies with a message containing NO.
  EXPECT_DEATH(
      {
        open(kle::uniqueImage(32, 32));
        proxy->beginOperationPreview(exposure(1));
        proxy->reloadContext();
      },
      "Classes/KLImageEditorProxy.*NO");
}

TEST_F(ImageEditorProxyDeathTest, AWorkerCallingAMainThreadEntryPointStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  open(kle::uniqueImage(32, 32));
  // Each entry point is called from a new thread; the death happens inside that thread, before
  // join returns.
  const std::function<void()> calls[] = {
      [&] { proxy->beginOperationPreview(exposure(1)); },
      [&] {
        proxy->undoWithTarget({this, "onUndo", [](KLImageEditorProxy&, bool) {}});
      },
      [&] { proxy->copyImage(); },
  };
  for (const auto& call : calls) EXPECT_DEATH(std::thread(call).join(), "isMainThread");
}

}  // namespace
