// Our own row loops against pixman: the same pixels for copies, alpha blends and overlay.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "Platform/gfx/Context.h"
#include "Platform/gfx/PixelKernels.h"
#include "tests/gfx/GfxTestSupport.h"

namespace gfx {
namespace {

using klt::Canvas;
using klt::fillRandomPremultiplied;

struct FastPathCase {
  const char* name;
  BlendMode mode;
  float alpha;
  bool clipped = false;  // through an ellipse: a coverage mask
  float shift = 0;       // a fraction of a pixel: filtered sampling
  float angle = 0;       // radians
  float scale = 1;
};

class FastPathEqualsPixman : public ::testing::TestWithParam<FastPathCase> {
 protected:
  void TearDown() override { kernels::setFastPathsEnabled(true); }
};

TEST_P(FastPathEqualsPixman, SameBytes) {
  const FastPathCase& c = GetParam();
  Canvas source(67, 23);
  fillRandomPremultiplied(source, 1);
  auto image = source.image();
  Canvas fast(80, 30), generic(80, 30);
  fillRandomPremultiplied(fast, 2);
  fillRandomPremultiplied(generic, 2);

  for (Canvas* canvas : {&fast, &generic}) {
    kernels::setFastPathsEnabled(canvas == &fast);
    Context& cx = canvas->context();
    cx.setAlpha(c.alpha);
    cx.setBlendMode(c.mode);
    if (c.clipped) cx.clipToEllipse({2, 1, 70, 26});
    cx.translate(40, 15);
    cx.rotate(c.angle);
    cx.scale(c.scale, c.scale);
    cx.drawImage({-35 + c.shift, -12, 67, 23}, *image);
  }
  int differing = 0, worst = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x) {
      uint32_t p = fast.pixel(x, y), q = generic.pixel(x, y);
      for (int i = 0; i < 4; ++i) {
        int d = std::abs(int((p >> (8 * i)) & 0xff) - int((q >> (8 * i)) & 0xff));
        worst = std::max(worst, d);
        differing += d != 0;
      }
    }
  // Identical in practice; pixman's own SIMD filtering may round a byte the other way.
  EXPECT_LE(worst, 1) << differing << " bytes differ";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FastPathEqualsPixman,
    ::testing::Values(FastPathCase{"copy", BlendMode::Normal, 1.0f},
                      FastPathCase{"half", BlendMode::Normal, 0.5f},
                      FastPathCase{"faint", BlendMode::Normal, 0.13f},
                      FastPathCase{"overlay", BlendMode::Overlay, 1.0f},
                      FastPathCase{"overlayHalf", BlendMode::Overlay, 0.4f},
                      FastPathCase{"clippedHalf", BlendMode::Normal, 0.5f, true},
                      FastPathCase{"clippedOverlay", BlendMode::Overlay, 0.8f, true},
                      FastPathCase{"shifted", BlendMode::Normal, 1.0f, false, 0.5f},
                      FastPathCase{"shiftedOverlay", BlendMode::Overlay, 0.6f, false, 0.25f},
                      FastPathCase{"quarterTurn", BlendMode::Normal, 0.7f, false, 0, 1.5707964f},
                      FastPathCase{"rotated", BlendMode::Normal, 0.9f, true, 0, 0.5f},
                      FastPathCase{"enlarged", BlendMode::Normal, 1.0f, false, 0, 0, 1.7f},
                      FastPathCase{"reduced", BlendMode::Overlay, 1.0f, true, 0, 0, 0.3f}),
    [](const auto& info) { return std::string(info.param.name); });

// Drawn at exactly half its size from whole-pixel offsets, a picture takes our halving loop: every
// position pixman's filter samples lies half way between four pixels, and the bytes are pixman's. Odd
// sizes repeat the last column and row; offsets put the picture partly outside.
TEST(FastPathHalving, SameBytesAsPixman) {
  struct Size {
    int width, height;
  };
  uint32_t seed = 5;
  for (const Size size : {Size{1, 1}, Size{1, 9}, Size{9, 1}, Size{61, 37}, Size{62, 38}, Size{131, 7}}) {
    Canvas source(size.width, size.height);
    fillRandomPremultiplied(source, seed++);
    const ImageRef image = source.image();
    for (const int offset : {0, 3, -2}) {
      for (const bool plain : {true, false}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " at " << offset
                                        << (plain ? "" : ", clipped at alpha"));
        const float w = float(size.width) / 2, h = float(size.height) / 2;
        auto draw = [&](bool fast) {
          kernels::setFastPathsEnabled(fast);
          auto canvas = std::make_unique<Canvas>(size.width / 2 + 4, size.height / 2 + 4);
          fillRandomPremultiplied(*canvas, 8);
          Context& cx = canvas->context();
          if (!plain) {
            cx.clipToEllipse({0, 0, w + 2, h + 2});
            cx.setAlpha(0.7f);
          }
          cx.drawImage({float(offset), float(-offset), w, h}, *image);
          kernels::setFastPathsEnabled(true);
          return canvas;
        };
        auto fast = draw(true), reference = draw(false);
        EXPECT_TRUE(klt::sameBytes(*fast, *reference));
      }
    }
  }
}

}  // namespace
}  // namespace gfx
