// Drawing images: placement in the y-up space, scaling, quarter turns, colour to gray, cutting
// sub-images, and reductions that must not alias.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Platform/gfx/Context.h"
#include "Platform/gfx/Image.h"
#include "Platform/gfx/PixelKernels.h"
#include "tests/gfx/GfxTestSupport.h"

namespace gfx {
namespace {

using klt::argb;
using klt::Canvas;

// A w x h picture whose pixel (x, y) is opaque with red x and green y (memory order).
ImageRef coordinates(int w, int h) {
  Canvas canvas(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) canvas.setPixel(x, y, argb(255, x, y, 7));
  return canvas.image();
}

uint32_t at(const Image& image, int x, int y) {
  uint32_t p;
  std::memcpy(&p, image.row(y) + x * 4, 4);
  return p;
}

class ImageDrawing : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { kernels::setFastPathsEnabled(GetParam()); }
  void TearDown() override { kernels::setFastPathsEnabled(true); }
};

TEST_P(ImageDrawing, IdentityAndWholePixelShiftsCopyExactly) {
  auto image = coordinates(5, 3);
  Canvas canvas(8, 6);
  canvas.context().drawImage({0, 0, 5, 3}, *image);  // the bottom-left corner: rows 3..5
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(canvas.pixel(x, y + 3), at(*image, x, y));
  EXPECT_EQ(canvas.pixel(5, 3), 0u);
  EXPECT_EQ(canvas.pixel(0, 2), 0u);

  Canvas shifted(8, 6);
  shifted.context().translate(2, 1);
  shifted.context().drawImage({1, 0, 5, 3}, *image);  // partly outside on the right
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      if (x + 3 < 8) {
        EXPECT_EQ(shifted.pixel(x + 3, y + 2), at(*image, x, y));
      }
}

TEST_P(ImageDrawing, QuarterTurnsAndMirrorsMoveEveryPixelExactly) {
  auto image = coordinates(5, 3);
  // A quarter turn counter-clockwise about the centre of a 3 x 5 canvas.
  Canvas canvas(3, 5);
  Context& cx = canvas.context();
  cx.translate(1.5f, 2.5f);
  cx.rotate(1.5707964f);
  cx.drawImage({-2.5f, -1.5f, 5, 3}, *image);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(canvas.pixel(y, 4 - x), at(*image, x, y)) << x << "," << y;

  Canvas mirrored(5, 3);
  mirrored.context().translate(5, 0);
  mirrored.context().scale(-1, 1);
  mirrored.context().drawImage({0, 0, 5, 3}, *image);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(mirrored.pixel(4 - x, y), at(*image, x, y));
}

TEST_P(ImageDrawing, HalfAlphaBlendsOverTheBackdrop) {
  Canvas canvas(4, 4);
  canvas.context().setFillColor(Color::black());
  canvas.context().fillRect({0, 0, 4, 4});
  Canvas white(4, 4);
  white.context().setFillColor(Color::white());
  white.context().fillRect({0, 0, 4, 4});
  canvas.context().setAlpha(0.5f);
  canvas.context().drawImage({0, 0, 4, 4}, *white.image());
  EXPECT_EQ(canvas.pixel(2, 2), argb(255, 128, 128, 128));
}

TEST_P(ImageDrawing, EnlargingRepeatsPixelsWithoutDarkEdges) {
  Canvas source(2, 1);
  source.setPixel(0, 0, argb(255, 200, 0, 0));
  source.setPixel(1, 0, argb(255, 0, 0, 200));
  Canvas canvas(8, 4);
  canvas.context().drawImage({0, 0, 8, 4}, *source.image());
  // The outer pixels keep the edge colours at full alpha; the middle blends.
  EXPECT_EQ(canvas.pixel(0, 0), argb(255, 200, 0, 0));
  EXPECT_EQ(canvas.pixel(7, 3), argb(255, 0, 0, 200));
  uint32_t middle = canvas.pixel(4, 2);
  EXPECT_EQ(middle & 0xff, 255u);
  EXPECT_GT((middle >> 8) & 0xff, 0u);
  EXPECT_GT(middle >> 24, 0u);
}

TEST_P(ImageDrawing, ColourImagesBecomeGrayWithRec601Weights) {
  Canvas colours(4, 1);
  colours.setPixel(0, 0, argb(255, 255, 0, 0));
  colours.setPixel(1, 0, argb(255, 0, 255, 0));
  colours.setPixel(2, 0, argb(255, 0, 0, 255));
  colours.setPixel(3, 0, argb(255, 10, 200, 90));
  auto image = colours.image();
  const uint8_t expected[4] = {77, 149, 29, uint8_t((77 * 10 + 150 * 200 + 29 * 90 + 128) >> 8)};
  Canvas gray(4, 1, PixelFormat::Gray8);
  gray.context().drawImage({0, 0, 4, 1}, *image);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(gray.gray(x, 0), expected[x]) << x;
  // Through the filtering path (a whole-pixel draw of a two-times picture), the same values.
  Canvas twice(8, 2, PixelFormat::Gray8);
  twice.context().scale(2, 2);
  twice.context().drawImage({0, 0, 4, 1}, *image);
  EXPECT_EQ(twice.gray(0, 0), 77);
  EXPECT_EQ(twice.gray(7, 1), expected[3]);
}

TEST_P(ImageDrawing, GrayImagesKeepTheirLevels) {
  const uint8_t levels[4] = {0, 77, 200, 255};
  auto gray = Image::copy(levels, {4, 1, 4, PixelFormat::Gray8});
  Canvas intoGray(4, 1, PixelFormat::Gray8), intoColour(4, 1);
  intoGray.context().drawImage({0, 0, 4, 1}, *gray);
  intoColour.context().drawImage({0, 0, 4, 1}, *gray);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(intoGray.gray(x, 0), levels[x]);
    EXPECT_EQ(intoColour.pixel(x, 0), argb(255, levels[x], levels[x], levels[x]));
  }
}

// Reductions by exact powers of two. A quarter and an eighth average whole blocks, rounded (the block
// reduction the context makes before filtering), and those averages land on device pixels as they are.
// A half is pixman's bilinear filter half way between four pixels: their sum >> 2, truncated, which
// is not the rounded block average.
TEST_P(ImageDrawing, HalvesQuartersAndEighthsAverageBlocks) {
  struct Size {
    int width, height;
  };
  uint32_t seed = 41;
  for (const Size size : {Size{8, 8}, Size{64, 40}, Size{136, 16}}) {
    Canvas source(size.width, size.height);
    klt::fillRandomPremultiplied(source, seed++);
    const ImageRef picture = source.image();
    bool differsFromRounding = false;
    for (const int factor : {2, 4, 8}) {
      SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " by 1/" << factor);
      const int w = size.width / factor, h = size.height / factor;
      Canvas reduced(w, h);
      reduced.context().drawImage({0, 0, float(w), float(h)}, *picture);
      std::vector<uint8_t> rounded(size_t(w) * h * 4);
      kernels::boxReduceArgb(source.data(), source.stride(), size.width, size.height, factor, factor,
                             rounded.data(), size_t(w) * 4);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t expected;
          std::memcpy(&expected, &rounded[(size_t(y) * w + x) * 4], 4);
          if (factor == 2) {
            uint32_t truncated = 0;
            for (int c = 0; c < 4; ++c) {
              unsigned sum = 0;
              for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                  sum += (source.pixel(2 * x + dx, 2 * y + dy) >> (8 * c)) & 0xff;
              truncated |= (sum >> 2) << (8 * c);
            }
            differsFromRounding |= truncated != expected;
            expected = truncated;
          }
          ASSERT_EQ(reduced.pixel(x, y), expected) << x << "," << y;
        }
    }
    EXPECT_TRUE(differsFromRounding) << "the half's truncation shows on random pixels";
  }
}

INSTANTIATE_TEST_SUITE_P(FastAndPixman, ImageDrawing, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "fast" : "pixman"; });

TEST(SubImage, CutsRoundOutwardsAndStayInsideTheImage) {
  auto image = coordinates(6, 4);
  struct Case {
    Rect rect;
    int x, y, w, h;
  } cases[] = {
      {{1, 1, 2, 2}, 1, 1, 2, 2},       {{0.5f, 0.5f, 1.2f, 1.2f}, 0, 0, 2, 2},
      {{4.9f, 2.1f, 5, 5}, 4, 2, 2, 2}, {{-3, -3, 4.5f, 4.5f}, 0, 0, 2, 2},
      {{3, 3, -2, -1}, 1, 2, 2, 1},     {{0, 0, 6, 4}, 0, 0, 6, 4},
  };
  for (const Case& c : cases) {
    auto cut = image->cropped(c.rect);
    ASSERT_TRUE(cut) << c.rect.x << "," << c.rect.y;
    EXPECT_EQ(cut->width(), c.w);
    EXPECT_EQ(cut->height(), c.h);
    EXPECT_EQ(at(*cut, 0, 0), at(*image, c.x, c.y));
    EXPECT_EQ(at(*cut, c.w - 1, c.h - 1), at(*image, c.x + c.w - 1, c.y + c.h - 1));
  }
  EXPECT_EQ(image->cropped({6, 0, 2, 2}), nullptr);
  EXPECT_EQ(image->cropped({-5, -5, 5, 5}), nullptr);
  EXPECT_EQ(image->cropped({1, 1, 0, 3}), nullptr);
  EXPECT_EQ(image->cropped({NAN, 0, 3, 3}), nullptr);
  // The cut shares the pixels and outlives the image it came from.
  auto cut = image->cropped({2, 1, 2, 2});
  const uint8_t* first = image->row(1) + 8;
  image.reset();
  EXPECT_EQ(cut->data(), first);
  EXPECT_EQ(at(*cut, 1, 1), argb(255, 3, 2, 7));
}

TEST(ImageOrientation, SizeIsUprightAndTagsShareThePixels) {
  auto image = coordinates(6, 4);
  EXPECT_EQ(image->size(), (Size{6, 4}));
  for (Orientation o :
       {Orientation::Left, Orientation::Right, Orientation::LeftMirrored, Orientation::RightMirrored}) {
    auto turned = image->withOrientation(o);
    EXPECT_EQ(turned->size(), (Size{4, 6}));
    EXPECT_EQ(turned->data(), image->data());
  }
  EXPECT_EQ(image->withOrientation(Orientation::DownMirrored)->size(), (Size{6, 4}));
  for (int exif = 1; exif <= 8; ++exif) EXPECT_EQ(exifFromOrientation(orientationFromExif(exif)), exif);
}

// Black and white stripes one pixel wide, reduced 7.5 to 21 times: every pixel must come out near
// mid-gray. Plain bilinear sampling would pick single stripes and give black and white bands. (An
// odd block width over stripes of two leaves a ripple of up to 1/(2 × block), hence the margin.)
TEST(Downscaling, FineStripesAndCheckersBecomeUniformGray) {
  for (bool checker : {false, true}) {
    Canvas pattern(960, 480);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 960; ++x) {
        bool white = checker ? ((x + y) & 1) : (x & 1);
        pattern.setPixel(x, y, white ? argb(255, 255, 255, 255) : argb(255, 0, 0, 0));
      }
    auto image = pattern.image();
    for (int targetWidth : {60, 45, 128}) {
      int targetHeight = targetWidth / 2;
      Canvas small(targetWidth, targetHeight);
      small.context().drawImage({0, 0, float(targetWidth), float(targetHeight)}, *image);
      int lowest = 255, highest = 0;
      for (int y = 0; y < targetHeight; ++y)
        for (int x = 0; x < targetWidth; ++x) {
          int level = int((small.pixel(x, y) >> 8) & 0xff);
          lowest = std::min(lowest, level);
          highest = std::max(highest, level);
        }
      EXPECT_GE(lowest, 104) << (checker ? "checker" : "stripes") << " to " << targetWidth;
      EXPECT_LE(highest, 151) << (checker ? "checker" : "stripes") << " to " << targetWidth;
    }
  }
}

TEST(Downscaling, BoxReductionAveragesBlocksAndPartialEdges) {
  // 5 x 3 gray values reduced by 2 x 2: blocks of 4, the last column of 2 and the last row of 2 or 1.
  const uint8_t values[15] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 141};
  uint8_t out[3 * 2];
  kernels::boxReduceGray(values, 5, 5, 3, 2, 2, out, 3);
  EXPECT_EQ(out[0], (0 + 10 + 50 + 60 + 2) / 4);
  EXPECT_EQ(out[1], (20 + 30 + 70 + 80 + 2) / 4);
  EXPECT_EQ(out[2], (40 + 90 + 1) / 2);
  EXPECT_EQ(out[3], (100 + 110 + 1) / 2);
  EXPECT_EQ(out[5], 141);
}

}  // namespace
}  // namespace gfx
