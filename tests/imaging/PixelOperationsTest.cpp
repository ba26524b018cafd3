// The pixel operations on small buffers whose rows carry padding that must never change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "Classes/imaging/KLBoxBlur.h"
#include "Classes/imaging/KLColorMatrix.h"
#include "Classes/imaging/KLPixelOperations.h"
#include "Platform/base/CpuFeatures.h"

namespace {

// Padding marker; pixel bytes start at 0, so a write into the padding shows unless it happens to
// write 0xEE.
constexpr uint8_t kPadding = 0xEE;

// A buffer with `padding` extra bytes per row, filled with kPadding there.
struct TestPixels {
  std::vector<uint8_t> bytes;
  KLPixelBuffer buffer;
  // Rows are width x bpp plus `padding` bytes, so a 3 x 2 gray buffer with padding 5 has 8 bytes
  // per row. `buffer.data` points into `bytes`, so every copy must point it at its own vector
  // again, as the tests below do.
  TestPixels(size_t width, size_t height, size_t bpp, size_t padding = 5) {
    buffer = {nullptr, width, height, width * bpp + padding, bpp};
    bytes.assign(buffer.bytesPerRow * height, kPadding);
    buffer.data = bytes.data();
    for (size_t y = 0; y < height; ++y) std::fill_n(buffer.row(y), width * bpp, 0);
  }
  // No bounds check: x and y must lie inside the picture.
  uint8_t* pixel(size_t x, size_t y) { return buffer.row(y) + x * buffer.bytesPerPixel; }
  void set(size_t x, size_t y, std::initializer_list<uint8_t> values) {
    std::copy(values.begin(), values.end(), pixel(x, y));
  }
  std::vector<uint8_t> get(size_t x, size_t y) {
    return std::vector<uint8_t>(pixel(x, y), pixel(x, y) + buffer.bytesPerPixel);
  }
  // Fills only the pixel bytes of each row, leaving the padding at kPadding.
  void randomize(std::mt19937& rng) {
    for (size_t y = 0; y < buffer.height; ++y)
      for (size_t i = 0; i < buffer.rowBytes(); ++i) buffer.row(y)[i] = uint8_t(rng());
  }
  // Walks `bytes` with the bytesPerRow stride and checks every byte between rowBytes and
  // bytesPerRow.
  bool paddingIntact() const {
    for (size_t y = 0; y < buffer.height; ++y)
      for (size_t i = buffer.rowBytes(); i < buffer.bytesPerRow; ++i)
        if (bytes[y * buffer.bytesPerRow + i] != kPadding) return false;
    return true;
  }
};

// The inverting table maps 200 to 55. On ARGB, byte 0 is alpha and stays as it was, so 10 survives
// while 20, 30 and 40 become 235, 225 and 215.
TEST(PixelOperations, LookupTableMapsGrayOrColourAndLeavesAlphaAndPadding) {
  uint8_t invert[256];
  for (int i = 0; i < 256; ++i) invert[i] = uint8_t(255 - i);

  TestPixels gray(3, 2, 1);
  gray.set(0, 0, {0});
  gray.set(2, 1, {200});
  ApplyLUT(gray.buffer, invert);
  EXPECT_EQ(gray.get(0, 0), std::vector<uint8_t>{255});
  EXPECT_EQ(gray.get(2, 1), std::vector<uint8_t>{55});
  EXPECT_TRUE(gray.paddingIntact());

  TestPixels argb(2, 2, 4, 7);
  argb.set(1, 1, {10, 20, 30, 40});
  ApplyLUT(argb.buffer, invert);
  // An untouched pixel is all zero, so its colour bytes become 255 while alpha stays 0.
  EXPECT_EQ(argb.get(1, 1), (std::vector<uint8_t>{10, 235, 225, 215}));
  EXPECT_EQ(argb.get(0, 0), (std::vector<uint8_t>{0, 255, 255, 255}));
  EXPECT_TRUE(argb.paddingIntact());

  ApplyContrast(argb.buffer, 0.0f);  // also a LUT: colour to 128, alpha kept
  EXPECT_EQ(argb.get(1, 1), (std::vector<uint8_t>{10, 128, 128, 128}));
  EXPECT_TRUE(argb.paddingIntact());
}

TEST(PixelOperations, LookupTableOnLargePicturesMapsEachColourByteAlone) {
  // From a million pixels on, pairs of bytes go through wide tables: every byte must still map on
  // its own, alpha stay, an odd last pixel of a row be done and the padding kept.
  uint8_t table[256];
  // i x 37 + 11 wraps modulo 256, giving a table that looks nothing like the identity.
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(i * 37 + 11);
  // 1031 x 1021 = 1052651 pixels, past a million; an odd width of 1031 leaves one pixel at the end
  // of each row.
  TestPixels large(1031, 1021, 4, 3);
  std::mt19937 rng(23);
  large.randomize(rng);
  const std::vector<uint8_t> before = large.bytes;
  ApplyLUT(large.buffer, table);
  EXPECT_TRUE(large.paddingIntact());
  for (size_t y = 0; y < large.buffer.height; ++y)
    for (size_t x = 0; x < large.buffer.width; ++x) {
      const uint8_t* was = before.data() + y * large.buffer.bytesPerRow + 4 * x;
      const std::vector<uint8_t> expected{was[0], table[was[1]], table[was[2]], table[was[3]]};
      ASSERT_EQ(large.get(x, y), expected) << "pixel " << x << "," << y;
    }
}

// Each target pixel becomes the whole table entry for its gray byte, alpha included: gray 4 gives
// {4, 2, 251, 7}, and an untouched gray 0 gives {0, 0, 255, 7}.
TEST(PixelOperations, PixelTableIndexedByGrayCopiesWholePixels) {
  KLPixel32 table[256];
  for (int i = 0; i < 256; ++i) table[i] = {uint8_t(i), uint8_t(i / 2), uint8_t(255 - i), 7};
  TestPixels target(3, 2, 4, 3);
  TestPixels gray(3, 2, 1, 9);  // strides differ
  gray.set(0, 0, {4});
  gray.set(2, 1, {255});
  ApplyLUTFromGray(target.buffer, table, gray.buffer);
  EXPECT_EQ(target.get(0, 0), (std::vector<uint8_t>{4, 2, 251, 7}));
  EXPECT_EQ(target.get(2, 1), (std::vector<uint8_t>{255, 127, 0, 7}));
  EXPECT_EQ(target.get(1, 0), (std::vector<uint8_t>{0, 0, 255, 7}));
  EXPECT_TRUE(target.paddingIntact());
}

TEST(PixelOperations, ColourMatrixRoundsTiesToEvenClampsAndReadsOldValues) {
  const double identity[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  std::mt19937 rng(5);
  TestPixels random(9, 4, 4);
  random.randomize(rng);
  const std::vector<uint8_t> before = random.bytes;
  ApplyColorMatrix(random.buffer, identity);
  EXPECT_EQ(random.bytes, before);

  // The matrix holds rows for R, G, B and A outputs, each with columns R, G, B, A and a constant.
  // In the last case the A row is 2 + 3 + 4 + 0.5 = 9.5, which rounds to the even 10.
  struct Case {
    std::vector<uint8_t> in;  // A, R, G, B
    double matrix[20];
    std::vector<uint8_t> out;
  };
  const Case cases[] = {
      // halves round to the even neighbour: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2, A: 254.5 -> 254
      {{0, 1, 3, 5}, {0.5, 0, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0, 0, 254.5}, {254, 0, 2, 2}},
      // clamping both ways, and the constant column
      {{255, 200, 100, 50},
       {2, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 300, 0, 0, 0, 0, -0.2},
       {0, 255, 0, 255}},
      // channels exchanged: every output from the old values
      {{9, 10, 20, 30}, {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}, {9, 30, 20, 10}},
      // alpha row reads colour inputs; a NaN sum clamps to 0
      {{1, 2, 3, 4}, {0, 0, 0, 0, NAN, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0.5}, {10, 0, 7, 0}},
  };
  for (const Case& c : cases) {
    TestPixels p(1, 1, 4);
    std::copy(c.in.begin(), c.in.end(), p.pixel(0, 0));
    ApplyColorMatrix(p.buffer, c.matrix);
    EXPECT_EQ(p.get(0, 0), c.out);
    EXPECT_TRUE(p.paddingIntact());
  }
}

// The loop of every level the processor runs must give the portable loop's bytes exactly: matrices
// of halves and quarters make ties to even common; NaN, infinities and huge factors clamp.
TEST(PixelOperations, ColourMatrixLoopsAgree) {
  // With only the baseline level there is nothing to compare against the portable loop.
  if (base::cpuSupportedLevel() == base::CpuLevel::Baseline)
    GTEST_SKIP() << "only the portable loop runs here";
  std::mt19937 rng(77);
  const double specials[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300, 0.5, -0.5, 1.0 / 3.0};
  for (int round = 0; round < 200; ++round) {
    double m[20];
    // Entries are quarters from -2 to 2; every fifth round, one entry becomes a special value.
    for (double& v : m) v = double(int(rng() % 17) - 8) / 4.0;
    if (round % 5 == 0) m[rng() % 20] = specials[rng() % 8];
    // Indexes 4, 9, 14 and 19 are the constant column; scaling it by 64 gives offsets up to 128
    // either way.
    for (int c : {4, 9, 14, 19}) m[c] *= 64;
    TestPixels a(37, 3, 4), b(37, 3, 4);
    a.randomize(rng);
    for (const base::CpuLevel level : base::kAllCpuLevels) {
      if (level > base::cpuSupportedLevel()) continue;
      // Copying `bytes` alone leaves `data` aimed at the old vector, so it is pointed back at
      // `b.bytes`.
      b.bytes = a.bytes;
      b.buffer.data = b.bytes.data();
      klpixels::colorMatrixFor(level)(b.buffer, m);
      TestPixels expected = a;
      expected.buffer.data = expected.bytes.data();
      klpixels::applyColorMatrixPortable(expected.buffer, m);
      ASSERT_EQ(b.bytes, expected.bytes) << "round " << round << " level " << base::cpuLevelName(level);
    }
  }
}

// Factors like 0.1 make products that round: each product and each sum is rounded on its own, and
// a loop that fused a product into its sum (one rounding) would turn 2.5000000000000004 (1 x 0.1 +
// 24 x 0.1) into 2.5 and round it down.
TEST(PixelOperations, ColourMatrixLoopsRoundEveryProductAndSumApart) {
  // R = x and G = y cover every pair of red and green values; A and B only add variety.
  TestPixels every(256, 256, 4);
  for (size_t y = 0; y < 256; ++y)
    for (size_t x = 0; x < 256; ++x)
      every.set(x, y, {uint8_t(x ^ y), uint8_t(x), uint8_t(y), uint8_t(x + y)});
  const double m[20] = {0.1, 0.1, 0, 0, 0, 0.7, 0.3, 0.1, 0, 0.15, 0.35, 1.1, 0.1, 0, 0, 0, 0, 0, 1, 0};
  TestPixels expected = every;
  expected.buffer.data = expected.bytes.data();
  klpixels::applyColorMatrixPortable(expected.buffer, m);
  // R 1 and G 24 give a red sum just above 2.5, which rounds to 3; a fused product would give
  // exactly 2.5 and round to 2.
  EXPECT_EQ(expected.get(1, 24)[1], 3) << "red of R 1, G 24";
  for (const base::CpuLevel level : base::kAllCpuLevels) {
    if (level > base::cpuSupportedLevel()) continue;
    TestPixels p = every;
    p.buffer.data = p.bytes.data();
    klpixels::colorMatrixFor(level)(p.buffer, m);
    EXPECT_EQ(p.bytes, expected.bytes) << base::cpuLevelName(level);
  }
}

// The expected values match (in - 128) x amount + 128, truncated and clamped to 0..255. For
// example, amount 2 and value 100 give 72, and amount -1 and value 0 give 256, clamped to 255.
TEST(PixelOperations, ContrastTruncatesTowardsZeroAndClamps) {
  struct Case {
    float amount;
    uint8_t in, out;
  };
  const Case cases[] = {
      {1.0f, 0, 0},     {1.0f, 255, 255}, {1.0f, 77, 77},  {0.0f, 3, 128},  {0.5f, 1, 64},  // 64.5
      {0.5f, 255, 191},                                                                     // 191.5
      {2.0f, 0, 0},     {2.0f, 250, 255}, {2.0f, 100, 72}, {-1.0f, 0, 255}, {-1.0f, 255, 1},
      {1.5f, 43, 0},   // 0.5 -> 0
      {1.003f, 1, 0},  // 0.616 -> 0
  };
  for (const Case& c : cases) {
    TestPixels gray(2, 1, 1);
    gray.set(1, 0, {c.in});
    ApplyContrast(gray.buffer, c.amount);
    EXPECT_EQ(gray.get(1, 0)[0], c.out) << "amount " << c.amount << " value " << int(c.in);

    TestPixels argb(1, 1, 4);
    argb.set(0, 0, {c.in, c.in, c.in, c.in});
    ApplyContrast(argb.buffer, c.amount);
    // On ARGB, alpha keeps its input value while the three colour bytes change.
    EXPECT_EQ(argb.get(0, 0), (std::vector<uint8_t>{c.in, c.out, c.out, c.out}));
  }
}

// Alpha is subtracted like the colour bytes: 200 - 100 = 100, 10 - 20 clamps to 0, and 255 - 0
// stays 255.
TEST(PixelOperations, DifferenceSaturatesAtZeroOnEveryByte) {
  TestPixels a(2, 1, 4, 3), b(2, 1, 4, 11);
  a.set(0, 0, {200, 10, 50, 255});
  b.set(0, 0, {100, 20, 50, 0});
  a.set(1, 0, {0, 1, 2, 3});
  b.set(1, 0, {1, 0, 2, 4});
  ApplyDifference(a.buffer, b.buffer);
  EXPECT_EQ(a.get(0, 0), (std::vector<uint8_t>{100, 0, 0, 255}));
  EXPECT_EQ(a.get(1, 0), (std::vector<uint8_t>{0, 1, 0, 0}));
  EXPECT_TRUE(a.paddingIntact());

  // Rows long enough for whole chunks of 16 bytes and a remainder; a buffer minus itself is black.
  std::mt19937 rng(3);
  // 37 pixels make 148 bytes per row, nine chunks of 16 plus 4; the different paddings make the
  // two strides differ.
  TestPixels long1(37, 2, 4, 3), long2(37, 2, 4, 9);
  long1.randomize(rng);
  long2.randomize(rng);
  const std::vector<uint8_t> before = long1.bytes;
  ApplyDifference(long1.buffer, long2.buffer);
  for (size_t y = 0; y < 2; ++y)
    for (size_t i = 0; i < 37 * 4; ++i) {
      const int was = before[y * long1.buffer.bytesPerRow + i], minus = long2.buffer.row(y)[i];
      ASSERT_EQ(long1.buffer.row(y)[i], std::max(was - minus, 0)) << "row " << y << " byte " << i;
    }
  EXPECT_TRUE(long1.paddingIntact());
  // The same buffer is passed as both operands.
  ApplyDifference(long2.buffer, long2.buffer);
  EXPECT_EQ(long2.get(36, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// Each colour channel is scaled by v / m, where m is the brightest channel and v the mask byte.
// Pixel 2 has m = 200 and v = 100, so 100, 200 and 50 become 50, 100 and 25; a mask of 0 blackens
// the colour and keeps alpha.
TEST(PixelOperations, ReplaceValueKeepsHueAndMakesTheBrightestChannelTheMaskValue) {
  // With m the brightest channel, c v / m in doubles may fall just short of v (7 x (61 / 7) < 61).
  TestPixels target(4, 1, 4), mask(4, 1, 1);
  target.set(0, 0, {99, 7, 3, 0});
  mask.set(0, 0, {61});
  target.set(1, 0, {50, 0, 0, 0});  // black stays black
  mask.set(1, 0, {255});
  target.set(2, 0, {255, 100, 200, 50});
  mask.set(2, 0, {100});
  target.set(3, 0, {255, 10, 20, 40});
  mask.set(3, 0, {0});
  ReplaceValueFromMask(target.buffer, mask.buffer);
  EXPECT_EQ(target.get(0, 0), (std::vector<uint8_t>{99, 61, 26, 0}));
  EXPECT_EQ(target.get(1, 0), (std::vector<uint8_t>{50, 0, 0, 0}));
  EXPECT_EQ(target.get(2, 0), (std::vector<uint8_t>{255, 50, 100, 25}));
  EXPECT_EQ(target.get(3, 0), (std::vector<uint8_t>{255, 0, 0, 0}));
  EXPECT_TRUE(target.paddingIntact());

  // 255 x 256 single-pixel cases check that the brightest channel lands exactly on every mask
  // value.
  for (unsigned m = 1; m < 256; ++m) {
    for (unsigned v = 0; v < 256; ++v) {
      TestPixels one(1, 1, 4), value(1, 1, 1);
      one.set(0, 0, {255, uint8_t(m), uint8_t(m / 3), 0});
      value.set(0, 0, {uint8_t(v)});
      ReplaceValueFromMask(one.buffer, value.buffer);
      ASSERT_EQ(one.get(0, 0)[1], v) << "m " << m;
    }
  }

  // Every other channel c <= m becomes exactly floor(c v / m), for every m, c and v.
  for (unsigned m = 1; m < 256; ++m) {
    // One pixel for each (c, v) pair, at index c x 256 + v, with green holding c; at m = 255 a row
    // is 65536 pixels.
    TestPixels row((m + 1) * 256, 1, 4), values((m + 1) * 256, 1, 1);
    for (unsigned c = 0; c <= m; ++c)
      for (unsigned v = 0; v < 256; ++v) {
        row.set(c * 256 + v, 0, {255, uint8_t(m), uint8_t(c), 0});
        values.set(c * 256 + v, 0, {uint8_t(v)});
      }
    ReplaceValueFromMask(row.buffer, values.buffer);
    for (unsigned c = 0; c <= m; ++c)
      for (unsigned v = 0; v < 256; ++v)
        ASSERT_EQ(row.get(c * 256 + v, 0)[2], c * v / m) << "c " << c << " v " << v << " m " << m;
  }
}

// Counts start at 99, so they must be overwritten, not added to. Zeros come from five in row 0,
// one in row 1 and four in row 2, and the 0xEE pixel counts once while the padding bytes do not.
TEST(PixelOperations, HistogramCountsPixelsNotPadding) {
  TestPixels gray(5, 3, 1, 11);
  for (size_t x = 0; x < 5; ++x) gray.set(x, 1, {uint8_t(x)});
  gray.set(4, 2, {kPadding});
  uint32_t counts[256];
  std::fill_n(counts, 256, 99u);
  BuildHistogram(gray.buffer, counts);
  EXPECT_EQ(counts[0], 5u + 1 + 4);
  EXPECT_EQ(counts[3], 1u);
  EXPECT_EQ(counts[kPadding], 1u);
  EXPECT_EQ(std::accumulate(counts, counts + 256, 0u), 15u);
}

TEST(PixelOperations, BoxBlurIsTwoTransposingPassesOfTheScaledWidth) {
  std::mt19937 rng(9);
  for (const size_t bpp : {size_t{1}, size_t{4}}) {
    TestPixels source(23, 17, bpp, 9), target(23, 17, bpp, 3);
    source.randomize(rng);
    // The two passes take the scaled width 6.0 and run once each: the first writes the 23 x 17
    // picture transposed into rows 17 pixels wide, and the second turns it back.
    ASSERT_TRUE(ApplyBoxBlur(target.buffer, 3.0f, 2.5f, source.buffer));  // width (3 - 1) 2.5 + 1 = 6
    EXPECT_TRUE(target.paddingIntact());

    std::vector<uint8_t> transposed(23 * 17 * bpp), expected(23 * 17 * bpp);
    auto pass = bpp == 1 ? BoxBlurPass8 : BoxBlurPass32;
    pass(source.buffer.data, source.buffer.bytesPerRow, transposed.data(), 17 * bpp, 23, 17, 6.0, 1);
    pass(transposed.data(), 17 * bpp, expected.data(), 23 * bpp, 17, 23, 6.0, 1);
    for (size_t y = 0; y < 17; ++y)
      ASSERT_TRUE(std::equal(expected.begin() + y * 23 * bpp, expected.begin() + (y + 1) * 23 * bpp,
                             target.buffer.row(y)));

    // in place gives the same; a width of 1 or less leaves the pixels as they are
    ASSERT_TRUE(ApplyBoxBlur(source.buffer, 3.0f, 2.5f, source.buffer));
    for (size_t y = 0; y < 17; ++y)
      ASSERT_TRUE(std::equal(target.buffer.row(y), target.buffer.row(y) + 23 * bpp, source.buffer.row(y)));
    const std::vector<uint8_t> before = source.bytes;
    // A scale of 0 gives (5 - 1) x 0 + 1 = 1, and blur 0.5 with a scale of 1 gives 0.5; neither
    // changes a byte.
    ASSERT_TRUE(ApplyBoxBlur(source.buffer, 5.0f, 0.0f, source.buffer));
    ASSERT_TRUE(ApplyBoxBlur(source.buffer, 0.5f, 1.0f, source.buffer));
    EXPECT_EQ(source.bytes, before);
  }
}

// A uniform picture must come back unchanged even from boxes far wider than its 61 x 33 pixels,
// blurred in place again and again.
TEST(PixelOperations, UniformPicturesStayUniformUnderTheBlur) {
  TestPixels p(61, 33, 4);
  for (size_t y = 0; y < 33; ++y)
    for (size_t x = 0; x < 61; ++x) p.set(x, y, {200, 180, 90, 3});
  for (const float blur : {2.0f, 7.5f, 20.0f, 300.0f}) {
    ASSERT_TRUE(ApplyBoxBlur(p.buffer, blur, 1.0f, p.buffer));
    for (size_t y = 0; y < 33; ++y)
      for (size_t x = 0; x < 61; ++x) ASSERT_EQ(p.get(x, y), (std::vector<uint8_t>{200, 180, 90, 3}));
  }
}

// Each mismatch must abort with a message that matches the given pattern.
TEST(PixelOperationsDeathTest, MismatchedBuffersAreProgrammingErrors) {
  TestPixels argb(4, 4, 4), gray(4, 4, 1), smallGray(3, 4, 1);
  KLPixel32 table[256] = {};
  uint32_t counts[256];
  const double matrix[20] = {};
  EXPECT_DEATH(ApplyLUTFromGray(argb.buffer, table, smallGray.buffer), "Classes/KLPixelOperations.*sameSize");
  EXPECT_DEATH(ApplyLUTFromGray(argb.buffer, table, argb.buffer), "bytesPerPixel == 1");
  EXPECT_DEATH(ApplyColorMatrix(gray.buffer, matrix), "bytesPerPixel == 4");
  EXPECT_DEATH(ApplyDifference(argb.buffer, gray.buffer), "sameSize");
  EXPECT_DEATH(ReplaceValueFromMask(argb.buffer, smallGray.buffer), "sameSize");
  EXPECT_DEATH(BuildHistogram(argb.buffer, counts), "bytesPerPixel == 1");
  // The sizes match here and only the bytes per pixel differ, yet the expected message is the
  // sameSize one.
  EXPECT_DEATH(ApplyBoxBlur(argb.buffer, 3, 1, gray.buffer), "sameSize");
}

}  // namespace
