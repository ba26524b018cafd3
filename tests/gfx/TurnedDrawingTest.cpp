// Pictures drawn turned by any angle: our bilinear row loop against pixman's filter on real photographs
// and on awkward sizes, and the row bands and chunks against one thread, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "Platform/base/ParallelBands.h"
#include "Platform/gfx/Codecs.h"
#include "Platform/gfx/Context.h"
#include "Platform/gfx/PixelKernels.h"
#include "tests/gfx/GfxTestSupport.h"

namespace gfx {
namespace {

using klt::argb;
using klt::Canvas;
using klt::sameBytes;

constexpr double kPi = std::numbers::pi;

// The turns worth telling apart: none, a hair, the usual straightening, an eighth, a hair short of a
// quarter, and clockwise ones.
constexpr double kAngles[] = {0, 0.0004, 0.087, kPi / 4, kPi / 2 - 0.0007, -0.3, -2.5};

// How a picture is drawn: turned about the centre of a canvas that holds it, through the context's
// state.
struct Drawing {
  double angle = 0;
  float alpha = 1;
  BlendMode mode = BlendMode::Normal;
  bool clipped = false;  // through an ellipse: a coverage mask of its own
};

std::unique_ptr<Canvas> drawTurned(const Image& picture, const Drawing& d, bool ownLoops) {
  kernels::setFastPathsEnabled(ownLoops);
  const double w = picture.width(), h = picture.height();
  const double c = std::fabs(std::cos(d.angle)), s = std::fabs(std::sin(d.angle));
  auto canvas =
      std::make_unique<Canvas>(int(std::ceil(w * c + h * s - 1e-6)), int(std::ceil(w * s + h * c - 1e-6)));
  // A backdrop of its own, so that blending shows.
  for (int y = 0; y < canvas->height(); ++y)
    for (int x = 0; x < canvas->width(); ++x)
      canvas->setPixel(x, y, argb(200, 90, uint8_t(x * 7), uint8_t(y)));
  Context& cx = canvas->context();
  cx.setAlpha(d.alpha);
  cx.setBlendMode(d.mode);
  if (d.clipped) cx.clipToEllipse({1, 1, float(canvas->width()) - 2, float(canvas->height()) - 2});
  cx.translate(canvas->width() / 2.0f, canvas->height() / 2.0f);
  cx.rotate(float(d.angle));
  cx.drawImage({float(-w / 2), float(-h / 2), float(w), float(h)}, picture);
  kernels::setFastPathsEnabled(true);
  return canvas;
}

// The largest difference of one byte between two canvases of the same size.
int largestDifference(Canvas& a, Canvas& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
      for (int i = 0; i < 4; ++i)
        worst = std::max(worst, std::abs(int((p >> (8 * i)) & 0xff) - int((q >> (8 * i)) & 0xff)));
    }
  return worst;
}

// Random premultiplied pixels, clear and opaque ones among them.
ImageRef translucentPicture(int w, int h, uint32_t seed) {
  Canvas canvas(w, h);
  klt::fillRandomPremultiplied(canvas, seed);
  return canvas.image();
}

std::vector<std::string> photographs() {
  std::vector<std::string> found;
  for (const char* name : {"Wood.jpg", "LadyBird.jpg", "Garden.jpg"}) {
    const std::string path = std::string("/usr/share/backgrounds/mate/nature/") + name;
    if (std::filesystem::exists(path)) found.push_back(path);
  }
  return found;
}

class TurnedDrawing : public ::testing::Test {
 protected:
  void TearDown() override { kernels::setFastPathsEnabled(true); }
};

// Parts of real photographs (prime widths and heights, so that no row or band divides evenly), turned by
// every angle, plain and translucent through a clip: within 1 of pixman in every byte.
TEST_F(TurnedDrawing, RealPhotographsMatchPixman) {
  const auto paths = photographs();
  if (paths.empty()) GTEST_SKIP() << "no photographs installed (package mate-backgrounds)";
  for (const std::string& path : paths) {
    auto decoded = decodeImageFile(path);
    ASSERT_TRUE(decoded) << path;
    const ImageRef photo = decoded.value();
    const ImageRef part = photo->cropped({701, 389, 613, 421});
    ASSERT_TRUE(part);
    for (const double angle : kAngles) {
      for (const Drawing& d : {Drawing{angle}, Drawing{angle, 0.6f, BlendMode::Normal, true},
                               Drawing{angle, 0.8f, BlendMode::Overlay, false}}) {
        SCOPED_TRACE(testing::Message() << path << " angle " << angle << " alpha " << d.alpha);
        auto own = drawTurned(*part, d, true), reference = drawTurned(*part, d, false);
        EXPECT_LE(largestDifference(*own, *reference), 1);
      }
    }
  }
  // One whole photograph, at the straightening angle.
  auto decoded = decodeImageFile(paths.front());
  ASSERT_TRUE(decoded);
  auto own = drawTurned(*decoded.value(), {0.087}, true),
       reference = drawTurned(*decoded.value(), {0.087}, false);
  EXPECT_LE(largestDifference(*own, *reference), 1);
}

// Sizes where the row loops' ends meet: one pixel, one row, one column, a prime width; translucent
// pixels, so that every byte of the filter shows. The loop keeps pixman's weights and truncation, so
// the bytes are pixman's exactly (where within 1 is all that is promised, a drift of the rounding
// shows here first).
TEST_F(TurnedDrawing, AwkwardSizesMatchPixman) {
  struct Size {
    int width, height;
  };
  uint32_t seed = 1;
  for (const Size size : {Size{1, 1}, Size{1, 29}, Size{29, 1}, Size{2, 2}, Size{61, 37}, Size{131, 7}}) {
    const ImageRef picture = translucentPicture(size.width, size.height, seed++);
    for (const double angle : kAngles) {
      SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " angle " << angle);
      for (const Drawing& d : {Drawing{angle}, Drawing{angle, 0.5f, BlendMode::Normal, true}}) {
        auto own = drawTurned(*picture, d, true), reference = drawTurned(*picture, d, false);
        EXPECT_TRUE(sameBytes(*own, *reference));
      }
    }
  }
}

// The rows go in bands to several threads and in narrow chunks within a band: the bytes are those of
// one thread. The cases give several bands (hundreds of rows), chunk edges inside the picture (wider
// than a chunk), and more threads than rows.
TEST_F(TurnedDrawing, BandsAndChunksGiveTheBytesOfOneThread) {
  struct Case {
    int width, height;
    double angle;
  };
  uint32_t seed = 11;
  for (const Case& c : {Case{613, 431, 0.087}, Case{613, 431, -kPi / 4}, Case{257, 1201, kPi / 2 - 0.0007},
                        Case{29, 1, 0.0004}, Case{1, 1, 0.3}}) {
    const ImageRef picture = translucentPicture(c.width, c.height, seed++);
    for (const Drawing& d : {Drawing{c.angle}, Drawing{c.angle, 0.7f, BlendMode::Overlay, true}}) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " angle " << c.angle);
      std::unique_ptr<Canvas> one;
      {
        base::ScopedThreadCount threads(1);
        one = drawTurned(*picture, d, true);
      }
      for (const size_t count : {size_t{2}, size_t{3}, size_t{7}}) {
        base::ScopedThreadCount threads(count);
        auto several = drawTurned(*picture, d, true);
        EXPECT_TRUE(sameBytes(*several, *one)) << count << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace gfx
