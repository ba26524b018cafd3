// The tonal and colour adjustments and the operation contract.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>

#include "Classes/editing/KLAdjustmentOperations.h"
#include "Platform/base/ParallelBands.h"
#include "tests/editing/EditingFixtures.h"

namespace {

using kle::Argb;
using kle::pixelAt;

// Pixels of many colours, opaque, with a few dark and bright extremes.
std::unique_ptr<KLBitmapContext> colourfulPicture() {
  return kle::makePicture(37, 23, [](size_t x, size_t y) {
    return Argb{255, uint8_t(x * 7), uint8_t(y * 11), uint8_t((x * 3 + y * 5) * 13 % 256)};
  });
}

TEST(EditOperationTest, BaseDoesNothingAndCopiesKeepTheirOwnParameters) {
  KLEditOperation base;
  auto picture = colourfulPicture();
  auto before = picture->copy();
  base.apply(*picture, 1);
  base.applyFinal(*picture, 1);
  EXPECT_TRUE(kle::samePixels(*picture, *before));
  EXPECT_EQ(base.applyToSize({640, 480}), (gfx::Size{640, 480}));

  KLExposureOperation live;
  live.setAmount(40);
  std::unique_ptr<KLEditOperation> snapshot = static_cast<const KLEditOperation&>(live).copy();
  live.setAmount(-40);
  auto* copied = dynamic_cast<KLExposureOperation*>(snapshot.get());
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->amount(), 40);

  KLTintOperation tint;
  tint.setHue(2.5f);
  auto tintCopy = tint.copy();
  ASSERT_NE(dynamic_cast<KLTintOperation*>(tintCopy.get()), nullptr);
  EXPECT_EQ(dynamic_cast<KLTintOperation*>(tintCopy.get())->hue(), 2.5f);
}

TEST(ExposureOperationTest, CurveMapsTheQuartersAndKeepsTheEnds) {
  struct Case {
    float amount;
    uint8_t at64, at128, at192;
  };
  for (const Case& c : {Case{64, 108, 191, 235}, Case{-64, 19, 64, 148}}) {
    SCOPED_TRACE(c.amount);
    uint8_t table[256];
    KLExposureOperation::buildTable(c.amount, table);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 255);
    EXPECT_EQ(table[64], c.at64);
    EXPECT_EQ(table[128], c.at128);
    EXPECT_EQ(table[192], c.at192);
    for (int i = 1; i < 256; ++i) EXPECT_LE(table[i - 1], table[i]) << i;

    // Applied to pixels: colours through the curve, alpha untouched.
    auto picture = kle::makePicture(3, 1, [](size_t x, size_t) {
      const uint8_t v = uint8_t(64 * (x + 1));
      return Argb{255, v, v, v};
    });
    KLExposureOperation op;
    op.setAmount(c.amount);
    op.apply(*picture, 0.3f);
    EXPECT_EQ(pixelAt(*picture, 0, 0), (Argb{255, c.at64, c.at64, c.at64}));
    EXPECT_EQ(pixelAt(*picture, 1, 0), (Argb{255, c.at128, c.at128, c.at128}));
    EXPECT_EQ(pixelAt(*picture, 2, 0), (Argb{255, c.at192, c.at192, c.at192}));
  }
}

TEST(ExposureOperationTest, AmountZeroIsAStraightLine) {
  uint8_t table[256];
  KLExposureOperation::buildTable(0, table);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], i) << i;
}

TEST(SaturationOperationTest, OneKeepsColoursAndZeroGivesTheLuminance) {
  auto picture = colourfulPicture();
  auto original = picture->copy();
  KLSaturationOperation op;
  op.setAmount(1);
  op.apply(*picture, 1);
  EXPECT_TRUE(kle::samePixels(*picture, *original));

  op.setAmount(0);
  op.apply(*picture, 1);
  for (size_t y = 0; y < picture->height(); ++y)
    for (size_t x = 0; x < picture->width(); ++x) {
      const Argb in = pixelAt(*original, x, y), out = pixelAt(*picture, x, y);
      const double luminance = in.r * KLImagingRedLum + in.g * KLImagingGreenLum + in.b * KLImagingBlueLum;
      EXPECT_EQ(out.r, out.g);
      EXPECT_EQ(out.g, out.b);
      EXPECT_NEAR(out.r, luminance, 0.5 + 1e-9) << x << "," << y;
      EXPECT_EQ(out.a, 255);
    }
}

TEST(ContrastOperationTest, OneIsTheIdentityAndZeroGivesMiddleGray) {
  auto picture = colourfulPicture();
  auto original = picture->copy();
  KLContrastOperation op;
  op.setAmount(1);
  op.apply(*picture, 1);
  EXPECT_TRUE(kle::samePixels(*picture, *original));

  op.setAmount(0);
  op.apply(*picture, 1);
  for (size_t y = 0; y < picture->height(); ++y)
    for (size_t x = 0; x < picture->width(); ++x)
      ASSERT_EQ(pixelAt(*picture, x, y), (Argb{255, 128, 128, 128}));
}

TEST(SoftFocusOperationTest, AmountOneKeepsThePicture) {
  auto picture = colourfulPicture();
  auto original = picture->copy();
  KLSoftFocusOperation op;
  op.setAmount(1);
  op.apply(*picture, 1);
  EXPECT_TRUE(kle::samePixels(*picture, *original));
}

TEST(SoftFocusOperationTest, BlendsHalfOfTheBlurOverAnEdge) {
  // Left half black, right half white: far from the edge nothing changes, at the edge the blur
  // pulls the values towards each other but only half way.
  auto picture = kle::makePicture(64, 8, [](size_t x, size_t) {
    return x < 32 ? Argb{255, 0, 0, 0} : Argb{255, 255, 255, 255};
  });
  KLSoftFocusOperation op;
  op.setAmount(9);
  op.apply(*picture, 1);
  EXPECT_EQ(pixelAt(*picture, 2, 4), (Argb{255, 0, 0, 0}));
  EXPECT_EQ(pixelAt(*picture, 61, 4), (Argb{255, 255, 255, 255}));
  const Argb darkSide = pixelAt(*picture, 31, 4), lightSide = pixelAt(*picture, 32, 4);
  EXPECT_GT(darkSide.r, 20);
  EXPECT_LT(darkSide.r, 128);
  EXPECT_GT(lightSide.r, 128);
  EXPECT_LT(lightSide.r, 235);
  EXPECT_EQ(darkSide.a, 255);
}

// The soft focus blends each blurred row as the blur hands it over, on several threads, instead of
// drawing a blurred copy over the picture; the bytes must be those of the drawing, translucent
// pixels and bands shorter than the box included.
TEST(SoftFocusOperationTest, BlendingWhileBlurringGivesTheBytesOfDrawingTheBlurredCopy) {
  std::mt19937 rng(31);
  struct Case {
    size_t width, height;
    float amount, scale;
  };
  const Case cases[] = {{1, 1, 254, 1},  {1, 300, 20, 1},     {300, 1, 20, 1}, {131, 97, 254, 0.25f},
                        {67, 640, 9, 1}, {129, 211, 1.5f, 1}, {40, 30, 1, 1}};
  for (const Case& c : cases) {
    auto picture = kle::makePicture(c.width, c.height, [&](size_t, size_t) {
      const uint8_t a = uint8_t(rng());
      return Argb{a, uint8_t(rng() % (a + 1u)), uint8_t(rng() % (a + 1u)), uint8_t(rng() % (a + 1u))};
    });
    // The blurred copy drawn at half opacity over the picture.
    auto expected = picture->copy();
    auto blurred = picture->copy();
    ASSERT_TRUE(blurred->applyBoxBlur(c.amount, c.scale));
    gfx::Context& drawing = expected->context();
    drawing.save();
    drawing.setAlpha(0.5f);
    drawing.drawImage(gfx::Rect(0, 0, float(c.width), float(c.height)), *blurred->copyImage());
    drawing.restore();

    for (const size_t threads : {size_t{1}, size_t{3}}) {
      base::ScopedThreadCount scoped(threads);
      auto got = picture->copy();
      KLSoftFocusOperation op;
      op.setAmount(c.amount);
      op.apply(*got, c.scale);
      EXPECT_TRUE(kle::samePixels(*got, *expected)) << c.width << "x" << c.height << " amount " << c.amount
                                                    << " scale " << c.scale << ", " << threads << " threads";
    }
  }
}

TEST(TintOperationTest, BlackStaysBlackWhiteStaysWhiteAndEverythingEndsOpaque) {
  for (float hue : {0.0f, 2.0f, 4.5f}) {
    SCOPED_TRACE(hue);
    auto picture = kle::makePicture(4, 1, [](size_t x, size_t) {
      switch (x) {
        case 0:
          return Argb{255, 0, 0, 0};
        case 1:
          return Argb{255, 255, 255, 255};
        case 2:
          return Argb{0, 0, 0, 0};  // transparent
        default:
          return Argb{255, 90, 90, 90};
      }
    });
    KLTintOperation op;
    op.setHue(hue);
    op.apply(*picture, 1);
    EXPECT_EQ(pixelAt(*picture, 0, 0), (Argb{255, 0, 0, 0}));
    EXPECT_EQ(pixelAt(*picture, 1, 0), (Argb{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(*picture, 2, 0), (Argb{255, 0, 0, 0}));
    const Argb mid = pixelAt(*picture, 3, 0);
    EXPECT_EQ(mid.a, 255);
    EXPECT_FALSE(mid.r == mid.g && mid.g == mid.b) << "a middle gray takes the hue";
  }
  // Hue 0 is red, 2 green, 4 blue: a middle gray is strongest in that channel.
  KLPixel32 table[256];
  KLTintOperation::buildTable(0, table);
  EXPECT_GT(table[90].red, table[90].green);
  KLTintOperation::buildTable(2, table);
  EXPECT_GT(table[90].green, table[90].blue);
  KLTintOperation::buildTable(4, table);
  EXPECT_GT(table[90].blue, table[90].red);
}

TEST(TintOperationTest, TableEntriesAreTruncatedNotRounded) {
  // Gray 90 (v = 0.3529, s = 0.6471) and 200: the weakest channel is v (1 - s), 31.76 and 156.86; at
  // hue 4.5 the middle one is v (1 - s / 2), 60.88.
  struct Case {
    float hue;
    int index;
    KLPixel32 entry;
  } cases[] = {
      {0, 90, {255, 90, 31, 31}},     {2, 90, {255, 31, 90, 31}}, {4.5f, 90, {255, 60, 31, 90}},
      {0, 200, {255, 200, 156, 156}}, {0, 0, {255, 0, 0, 0}},     {3, 255, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hue) + " " + std::to_string(c.index));
    KLPixel32 table[256];
    KLTintOperation::buildTable(c.hue, table);
    const KLPixel32& e = table[c.index];
    EXPECT_EQ((std::array<int, 4>{e.alpha, e.red, e.green, e.blue}),
              (std::array<int, 4>{c.entry.alpha, c.entry.red, c.entry.green, c.entry.blue}));
  }
}

TEST(TintOperationTest, HuesFromFilesThatAreNotFiniteOrFarOutStayInRange) {
  KLPixel32 red[256], table[256];
  KLTintOperation::buildTable(0, red);
  for (float hue : {std::nanf(""), INFINITY, -INFINITY}) {
    SCOPED_TRACE(hue);
    KLTintOperation::buildTable(hue, table);
    for (int i = 0; i < 256; ++i)
      ASSERT_TRUE(table[i].red == red[i].red && table[i].green == red[i].green &&
                  table[i].blue == red[i].blue)
          << i;
  }
  // A huge hue pushes a component far above 1: clamped to 255 before it becomes a byte.
  for (float hue : {1e30f, -1e30f, 7.5f}) {
    SCOPED_TRACE(hue);
    KLTintOperation::buildTable(hue, table);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i].alpha, 255);
    KLTintOperation op;
    op.setHue(hue);
    auto picture = colourfulPicture();
    op.apply(*picture, 1);
  }
}

TEST(SketchOperationTest, AmountsOutsideZeroToSevenAreClampedInsteadOfDividingByZero) {
  // 10 up to 11 and -247 and below made the band width's divisor 0; 9.5 turned the picture black.
  const auto render = [](float amount) {
    auto picture = colourfulPicture();
    KLSketchOperation op;
    op.setAmount(amount);
    op.apply(*picture, 1);
    return picture;
  };
  const auto atSeven = render(7), atZero = render(0);
  for (float amount : {7.5f, 9.5f, 10.0f, 10.5f, 11.0f, 1e9f, INFINITY}) {
    SCOPED_TRACE(amount);
    EXPECT_TRUE(kle::samePixels(*render(amount), *atSeven));
  }
  for (float amount : {-0.5f, -247.0f, -300.0f, -INFINITY, std::nanf("")}) {
    SCOPED_TRACE(amount);
    EXPECT_TRUE(kle::samePixels(*render(amount), *atZero));
  }
}

TEST(SketchOperationTest, BlurWidthsFollowTheMeanSideIn1024PixelUnits) {
  // k = (w + h) / 2 / 1024; the gray blur is 3 k wide, the edge blur k x 2 (7 - amount) + 5.
  struct Case {
    gfx::Size size;
    float amount;
    float grayWidth, edgeWidth;
  } cases[] = {
      {{1600, 1200}, 4, 4.1015625f, 13.203125f},
      {{1024, 1024}, 7, 3, 5},
      {{480, 360}, 0, 1.23046875f, 10.7421875f},
      {{1600, 1200}, 12, 4.1015625f, 5},  // clamped to 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    const auto [gray, edges] = KLSketchOperation::blurWidths(c.size, c.amount);
    EXPECT_FLOAT_EQ(gray, c.grayWidth);
    EXPECT_FLOAT_EQ(edges, c.edgeWidth);
  }
}

TEST(SketchOperationTest, PosterizeBandsForTheExtremeAmounts) {
  struct Band {
    int from, to;
    uint8_t value;
  };
  struct Case {
    float amount;
    std::vector<Band> bands;
  };
  const Case cases[] = {
      {7, {{0, 84, 0}, {85, 169, 127}, {170, 170, 212}, {171, 255, 255}}},
      {0,
       {{0, 24, 0},
        {25, 49, 37},
        {50, 74, 62},
        {75, 99, 87},
        {100, 124, 112},
        {125, 149, 137},
        {150, 174, 162},
        {175, 199, 187},
        {200, 224, 212},
        {225, 230, 237},
        {231, 255, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    uint8_t table[256];
    KLSketchOperation::buildPosterizeTable(7 - c.amount, table);
    for (const Band& band : c.bands)
      for (int x = band.from; x <= band.to; ++x) EXPECT_EQ(table[x], band.value) << x;
  }
}

TEST(SketchOperationTest, StretchCutsAtTheHistogramsEnds) {
  // Values spread evenly over 50..149: with levels 0 the upper cut is the highest value present.
  uint32_t histogram[256] = {};
  for (int v = 50; v < 150; ++v) histogram[v] = 100;
  uint8_t table[256];
  KLSketchOperation::buildStretchTable(histogram, 10000, 0, table);
  // 1 % of the pixels lie at 50; the lower cut is the first value with more below it.
  EXPECT_EQ(table[50], 0);
  EXPECT_EQ(table[51], 0);
  EXPECT_EQ(table[52], 2);  // 255 / 98
  EXPECT_EQ(table[149], 255);
  EXPECT_EQ(table[255], 255);

  // Everything at 0: the cuts are forced one apart.
  uint32_t allDark[256] = {};
  allDark[0] = 400;
  KLSketchOperation::buildStretchTable(allDark, 400, 0, table);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[1], 255);
}

TEST(SketchOperationTest, FlatPictureTakesItsBandsValue) {
  // No detail means no lines: a flat gray becomes its posterized band.
  struct Case {
    float amount;
    uint8_t in, out;
  };
  for (const Case& c : {Case{7, 100, 127}, Case{0, 100, 112}, Case{0, 240, 255}}) {
    SCOPED_TRACE(c.amount);
    auto picture = kle::flatPicture(120, 80, {255, c.in, c.in, c.in});
    KLSketchOperation op;
    op.setAmount(c.amount);
    op.apply(*picture, 1);
    EXPECT_EQ(pixelAt(*picture, 60, 40), (Argb{255, c.out, c.out, c.out}));
    EXPECT_EQ(pixelAt(*picture, 0, 0), (Argb{255, c.out, c.out, c.out}));
  }
}

// The sketch as it is defined: one pixel operation after another over whole pictures, the gray copy
// drawn by the drawing context.
std::unique_ptr<KLBitmapContext> sketchStepByStep(const KLBitmapContext& source, float amount) {
  auto context = source.copy();
  const float levels = 7 - KLSketchOperation::clampedAmount(amount);
  const auto [grayWidth, edgeWidth] = KLSketchOperation::blurWidths(context->size(), amount);
  KLBitmapContext gray(context->size(), 8);
  gray.context().drawImage(gfx::Rect(0, 0, context->size().width, context->size().height),
                           *context->copyImage());
  gray.applyBoxBlur(grayWidth, 1);
  KLBitmapContext edges(context->size(), 8);
  edges.applyBoxBlur(edgeWidth, 1, gray);
  edges.applyDifference(gray);
  uint32_t histogram[256];
  edges.buildHistogram(histogram);
  uint8_t table[256];
  KLSketchOperation::buildStretchTable(histogram, float(context->width() * context->height()), levels, table);
  edges.applyLUT(table);
  KLSketchOperation::buildPosterizeTable(levels, table);
  gray.applyLUT(table);
  gray.applyDifference(edges);
  context->replaceValueFromMask(gray);
  return context;
}

TEST(SketchOperationTest, GivesTheBytesOfTheStepByStepPasses) {
  // The operation fuses the passes after the blurs into two, in bands: same bytes on any band count.
  std::mt19937 rng(17);
  for (const gfx::Size size : {gfx::Size{1, 300}, gfx::Size{301, 157}}) {
    auto picture = kle::makePicture(size_t(size.width), size_t(size.height), [&](size_t x, size_t y) {
      const uint8_t noise = uint8_t(rng() % 40);
      return Argb{255, uint8_t(x / 2 + noise), uint8_t((x + y) / 3), uint8_t(y + noise)};
    });
    for (const float amount : {0.0f, 3.5f, 7.0f}) {
      const auto expected = sketchStepByStep(*picture, amount);
      for (const size_t threads : {size_t{1}, size_t{3}}) {
        base::ScopedThreadCount scoped(threads);
        auto sketched = picture->copy();
        KLSketchOperation op;
        op.setAmount(amount);
        op.apply(*sketched, 1);
        EXPECT_TRUE(kle::samePixels(*sketched, *expected))
            << size.width << "x" << size.height << ", amount " << amount << ", threads " << threads;
      }
    }
  }
}

TEST(SketchOperationTest, DarkLineStaysDarkAndHueIsKept) {
  // A light blue-ish field with a dark vertical line: the line comes out darker than the field,
  // and the field keeps its hue (blue brightest).
  auto picture = kle::makePicture(200, 120, [](size_t x, size_t) {
    return x >= 98 && x < 102 ? Argb{255, 20, 20, 40} : Argb{255, 150, 170, 220};
  });
  KLSketchOperation op;
  op.setAmount(3);
  op.apply(*picture, 1);
  const Argb field = pixelAt(*picture, 20, 60), line = pixelAt(*picture, 100, 60);
  EXPECT_LT(std::max({line.r, line.g, line.b}), std::max({field.r, field.g, field.b}));
  EXPECT_GT(field.b, field.r);
  EXPECT_EQ(field.a, 255);
}

}  // namespace
