// The drawing context paints in bands of rows on several threads: copies, blends, scalings (pixman's
// filter, our halving, our block reduction), fills and clearing give the bytes of one thread on shapes
// with several bands, with more threads than rows, and with a single pixel.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/base/ParallelBands.h"
#include "Platform/gfx/Context.h"
#include "tests/gfx/GfxTestSupport.h"

namespace gfx {
namespace {

using klt::Canvas;

struct Case {
  const char* name;
  PixelFormat format;
  // Draws `picture` (the canvas's size, translucent pixels) into the canvas.
  std::function<void(Context&, const Image& picture, float w, float h)> draw;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"copy", PixelFormat::Argb32,
       [](Context& cx, const Image& p, float w, float h) {
         cx.drawImage({0, 0, w, h}, p);
       }},
      {"shifted copy at alpha through a clip", PixelFormat::Argb32,
       [](Context& cx, const Image& p, float w, float h) {
         cx.clipToEllipse({0, 0, w, h});
         cx.setAlpha(0.6f);
         cx.drawImage({1, -1, w, h}, p);
       }},
      {"overlay", PixelFormat::Argb32,
       [](Context& cx, const Image& p, float w, float h) {
         cx.setBlendMode(BlendMode::Overlay);
         cx.drawImage({0, 0, w, h}, p);
       }},
      {"enlarged", PixelFormat::Argb32,
       [](Context& cx, const Image& p, float w, float h) {
         cx.drawImage({-w / 3, -h / 3, w * 1.7f, h * 1.7f}, p);
       }},
      {"reduced", PixelFormat::Argb32,
       [](Context& cx, const Image& p, float w, float h) {
         cx.drawImage({0, 0, w * 0.6f, h * 0.6f}, p);
       }},
      {"halved", PixelFormat::Argb32,
       [](Context& cx, const Image& p, float w, float h) {
         cx.drawImage({0, 0, w / 2, h / 2}, p);
       }},
      {"reduced by blocks", PixelFormat::Argb32,
       [](Context& cx, const Image& p, float w, float h) {
         cx.drawImage({0, 0, w * 0.13f, h * 0.13f}, p);
       }},
      {"filled and cleared", PixelFormat::Argb32,
       [](Context& cx, const Image&, float w, float h) {
         cx.setFillColor(Color::rgb(0.2f, 0.5f, 0.9f, 0.7f));
         cx.fillEllipse({0.5f, 0.5f, w - 1, h - 1});
         cx.clearRect({w / 4, h / 4, w / 3, h / 3});
       }},
      {"into gray", PixelFormat::Gray8,
       [](Context& cx, const Image& p, float w, float h) {
         cx.drawImage({0, 0, w, h}, p);
       }},
      {"into gray, reduced", PixelFormat::Gray8,
       [](Context& cx, const Image& p, float w, float h) {
         cx.drawImage({0, 0, w * 0.7f, h * 0.7f}, p);
       }},
  };
  return all;
}

TEST(DrawingBands, SeveralThreadsGiveTheBytesOfOne) {
  struct Shape {
    int width, height;
  };
  uint32_t seed = 3;
  // Bands of about 65536 pixels: several for the first three, two rows for more threads than rows.
  for (const Shape shape : {Shape{613, 431}, Shape{2, 70001}, Shape{70001, 2}, Shape{1, 1}}) {
    Canvas source(shape.width, shape.height);
    klt::fillRandomPremultiplied(source, seed++);
    const ImageRef picture = source.image();
    for (const Case& c : cases()) {
      SCOPED_TRACE(testing::Message() << c.name << " on " << shape.width << "x" << shape.height);
      auto render = [&](size_t threads) {
        base::ScopedThreadCount scoped(threads);
        auto canvas = std::make_unique<Canvas>(shape.width, shape.height, c.format);
        if (c.format == PixelFormat::Argb32) klt::fillRandomPremultiplied(*canvas, 99);
        c.draw(canvas->context(), *picture, float(shape.width), float(shape.height));
        return canvas;
      };
      const auto one = render(1);
      for (const size_t threads : {size_t{2}, size_t{3}, size_t{7}}) {
        const auto several = render(threads);
        EXPECT_TRUE(klt::sameBytes(*several, *one)) << threads << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace gfx
