// The preview proxy when memory runs out on the main thread: the commit's final render and the
// rebuild of the preview fail without ending the process, and the history stays right.

#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "Classes/editing/KLImageEditorProxy.h"
#include "Classes/imaging/KLGraphics.h"
#include "tests/editing/EditingFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using kle::Argb;

// Paints the picture red; its apply or applyFinal throws std::bad_alloc as many times as the shared
// counter says, as a render of a huge picture would.
class GreedyOperation : public KLCopyableOperation<GreedyOperation> {
 public:
  GreedyOperation(std::shared_ptr<int> applyFailures, std::shared_ptr<int> finalFailures)
      : applyFailures_(std::move(applyFailures)), finalFailures_(std::move(finalFailures)) {}
  void apply(KLBitmapContext& context, float) override {
    if (*applyFailures_ > 0 && (*applyFailures_)-- > 0) throw std::bad_alloc();
    for (size_t y = 0; y < context.height(); ++y)
      for (size_t x = 0; x < context.width(); ++x) kle::setPixel(context, x, y, {255, 255, 0, 0});
  }
  void applyFinal(KLBitmapContext&, float) override {
    if (*finalFailures_ > 0 && (*finalFailures_)-- > 0) throw std::bad_alloc();
  }

 private:
  std::shared_ptr<int> applyFailures_, finalFailures_;
};

bool allRed(const KLImageEditorProxy& proxy) {
  gfx::ImageRef image = proxy.copyImage();
  if (!image) return false;
  auto context = CreateContextWithImage(*image);
  for (size_t y = 0; y < context->height(); ++y)
    for (size_t x = 0; x < context->width(); ++x)
      if (!(kle::pixelAt(*context, x, y) == Argb{255, 255, 0, 0})) return false;
  return true;
}

class ImageEditorProxyMemoryTest : public ::testing::Test {
 protected:
  ImageEditorProxyMemoryTest()
      : editor(std::make_shared<KLImageEditor>(kle::uniqueImage(64, 48))),
        proxy(std::make_unique<KLImageEditorProxy>(editor)) {
    proxy->setViewSize({480, 480});
  }
  std::shared_ptr<GreedyOperation> operation() {
    return std::make_shared<GreedyOperation>(applyFailures, finalFailures);
  }

  klt::ScopedUserDirs user;
  std::shared_ptr<int> applyFailures = std::make_shared<int>(0);
  std::shared_ptr<int> finalFailures = std::make_shared<int>(0);
  std::shared_ptr<KLImageEditor> editor;
  std::unique_ptr<KLImageEditorProxy> proxy;
};

TEST_F(ImageEditorProxyMemoryTest, ACommitWhoseFinalRenderRunsOutOfMemoryStillJoinsTheHistory) {
  *finalFailures = 1;
  proxy->beginOperationPreview(operation());
  proxy->waitOnPreview();
  proxy->endOperationPreviewAndCommit(true);
  EXPECT_EQ(editor->operations().size(), 1u);
  EXPECT_EQ(proxy->previewOperation(), nullptr);
  // The preview was rebuilt from the history.
  EXPECT_TRUE(allRed(*proxy));
  EXPECT_EQ(proxy->size(), (gfx::Size{64, 48}));
}

TEST_F(ImageEditorProxyMemoryTest, ARebuildThatRunsOutOfMemoryKeepsThePreviewAsItWas) {
  proxy->beginOperationPreview(operation());
  proxy->waitOnPreview();
  proxy->endOperationPreviewAndCommit(true);
  ASSERT_TRUE(allRed(*proxy));

  *applyFailures = 1;  // the replay of the history fails once
  EXPECT_FALSE(proxy->reloadContext());
  EXPECT_TRUE(allRed(*proxy));
  EXPECT_EQ(proxy->size(), (gfx::Size{64, 48}));
  EXPECT_TRUE(proxy->reloadContext());
  EXPECT_TRUE(allRed(*proxy));
}

}  // namespace
