// The image operations with SIMD kernels run at every instruction-set level the processor has and
// must give the bytes of the baseline level (plain C++) on awkward sizes: single pixels, single rows
// and columns, prime widths that leave every remainder after the vector loops, and boxes wider
// than the picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Classes/imaging/KLBoxBlur.h"
#include "Classes/imaging/KLBoxBlurKernels.h"
#include "Classes/imaging/KLPixelOperations.h"
#include "Platform/base/CpuFeatures.h"

namespace {

using base::CpuLevel;

struct Shape {
  size_t width, height;
};
constexpr Shape kShapes[] = {{1, 1}, {1, 23}, {23, 1}, {2, 2}, {7, 13}, {31, 17}, {67, 5}, {131, 70}};

// Pixels with a few bytes of padding per row (kept at 0xEE to show what is written past a row).
struct Pixels {
  std::vector<uint8_t> bytes;
  KLPixelBuffer buffer;
  Pixels(Shape s, size_t bpp, std::mt19937& rng) {
    buffer = {nullptr, s.width, s.height, s.width * bpp + 3, bpp};
    bytes.assign(buffer.bytesPerRow * s.height, 0xEE);
    buffer.data = bytes.data();
    for (size_t y = 0; y < s.height; ++y)
      for (size_t i = 0; i < buffer.rowBytes(); ++i) buffer.row(y)[i] = uint8_t(rng());
  }
  Pixels(const Pixels& other) : bytes(other.bytes), buffer(other.buffer) { buffer.data = bytes.data(); }
};

class ImagingAtLevel : public ::testing::TestWithParam<CpuLevel> {
 protected:
  void SetUp() override {
    if (GetParam() > base::cpuSupportedLevel())
      GTEST_SKIP() << "this processor does not run " << base::cpuLevelName(GetParam());
  }
  // `operation` on a copy of `pixels` at `level`.
  template <typename Operation>
  static std::vector<uint8_t> at(CpuLevel level, const Pixels& pixels, Operation operation) {
    base::ScopedCpuLevel scoped(level);
    EXPECT_STREQ(klblur::selectedKernels().name, klblur::kernelsFor(level).name);
    Pixels copy(pixels);
    operation(copy);
    return copy.bytes;
  }
};

TEST_P(ImagingAtLevel, BoxBlurGivesTheBaselineBytes) {
  std::mt19937 rng(8);
  for (const size_t bpp : {size_t{1}, size_t{4}}) {
    for (const Shape& shape : kShapes) {
      const Pixels source(shape, bpp, rng);
      for (const float blur : {1.6f, 3.0f, 9.5f, 40.0f, 300.0f}) {
        auto blurImage = [&](Pixels& p) { ASSERT_TRUE(ApplyBoxBlur(p.buffer, blur, 1.0f, p.buffer)); };
        ASSERT_EQ(at(GetParam(), source, blurImage), at(CpuLevel::Baseline, source, blurImage))
            << "2-D blur " << blur << ", " << shape.width << "x" << shape.height << ", " << bpp << " bytes";

        // The transposing passes, twice over each row, into a picture of the transposed size.
        auto passes = [&](Pixels& p) {
          Pixels out(p);
          const bool ok = bpp == 1 ? BoxBlurPass8(p.buffer.data, p.buffer.bytesPerRow, out.bytes.data(),
                                                  shape.height, shape.width, shape.height, blur, 2)
                                   : BoxBlurPass32(p.buffer.data, p.buffer.bytesPerRow, out.bytes.data(),
                                                   shape.height * 4, shape.width, shape.height, blur, 2);
          ASSERT_TRUE(ok);
          p.bytes.assign(out.bytes.begin(), out.bytes.begin() + long(shape.width * shape.height * bpp));
        };
        ASSERT_EQ(at(GetParam(), source, passes), at(CpuLevel::Baseline, source, passes))
            << "passes " << blur << ", " << shape.width << "x" << shape.height << ", " << bpp << " bytes";
      }
    }
  }
}

TEST_P(ImagingAtLevel, ColourMatrixGivesTheBaselineBytes) {
  std::mt19937 rng(13);
  for (const Shape& shape : kShapes) {
    const Pixels source(shape, 4, rng);
    // Any matrix; then ones that leave alpha alone (the colour adjustments' kind, which has a loop of
    // its own), with zeros of either sign where alpha would enter and an infinite or NaN factor.
    double m[20];
    for (double& v : m) v = double(int(rng() % 13) - 6) / 4.0;
    for (int c : {4, 9, 14, 19}) m[c] *= 50;
    double colourOnly[20];
    std::copy(m, m + 20, colourOnly);
    for (int c : {3, 8, 15, 16, 17, 19}) colourOnly[c] = 0;
    colourOnly[13] = -0.0;
    colourOnly[18] = 1;
    double unbounded[20];
    std::copy(colourOnly, colourOnly + 20, unbounded);
    unbounded[1] = std::numeric_limits<double>::infinity();
    unbounded[10] = std::numeric_limits<double>::quiet_NaN();
    for (const double* matrix : {m, colourOnly, unbounded}) {
      auto apply = [&](Pixels& p) { ApplyColorMatrix(p.buffer, matrix); };
      ASSERT_EQ(at(GetParam(), source, apply), at(CpuLevel::Baseline, source, apply))
          << shape.width << "x" << shape.height << ", matrix "
          << (matrix == m            ? 0
              : matrix == colourOnly ? 1
                                     : 2);
    }
  }
}

TEST_P(ImagingAtLevel, LookupTableGivesTheBaselineBytes) {
  std::mt19937 rng(5);
  uint8_t table[256];
  for (uint8_t& entry : table) entry = uint8_t(rng());
  // The small shapes, and one past the size where the plain loop looks up two bytes at a time.
  std::vector<Shape> shapes(std::begin(kShapes), std::end(kShapes));
  shapes.push_back({1031, 1019});
  for (const size_t bpp : {size_t{1}, size_t{4}}) {
    for (const Shape& shape : shapes) {
      const Pixels source(shape, bpp, rng);
      auto apply = [&](Pixels& p) { ApplyLUT(p.buffer, table); };
      const std::vector<uint8_t> mapped = at(GetParam(), source, apply);
      ASSERT_EQ(mapped, at(CpuLevel::Baseline, source, apply))
          << shape.width << "x" << shape.height << ", " << bpp;
      // The baseline itself, byte by byte: alpha (byte 0 of 4) and the padding stay as they were.
      for (size_t i = 0; i < mapped.size(); ++i) {
        const size_t inRow = i % source.buffer.bytesPerRow;
        const bool kept = inRow >= source.buffer.rowBytes() || (bpp == 4 && inRow % 4 == 0);
        ASSERT_EQ(mapped[i], kept ? source.bytes[i] : table[source.bytes[i]]) << "byte " << i;
      }
    }
  }
}

TEST_P(ImagingAtLevel, ByteLookupGivesTheTablesBytesInPlaceOrApart) {
  std::mt19937 rng(19);
  uint8_t table[256];
  for (uint8_t& entry : table) entry = uint8_t(rng());
  base::ScopedCpuLevel level(GetParam());
  for (const size_t n :
       {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{127}, size_t{200}, size_t{4099}}) {
    std::vector<uint8_t> in(n + 8), out(n + 8, 0xEE);  // 8 bytes past the end stay as they are
    for (uint8_t& b : in) b = uint8_t(rng());
    std::vector<uint8_t> expected(out), inPlace(in);
    for (size_t i = 0; i < n; ++i) expected[i] = table[in[i]];
    LookUpBytes(in.data(), out.data(), n, table);
    ASSERT_EQ(out, expected) << n << " bytes apart";
    LookUpBytes(inPlace.data(), inPlace.data(), n, table);
    std::copy(in.begin() + long(n), in.end(), expected.begin() + long(n));
    ASSERT_EQ(inPlace, expected) << n << " bytes in place";
  }
}

TEST_P(ImagingAtLevel, ValueReplacementGivesTheBaselineBytes) {
  std::mt19937 rng(17);
  std::vector<Shape> shapes(std::begin(kShapes), std::end(kShapes));
  shapes.push_back({257, 256});  // every mask byte against many brightest bytes
  for (const Shape& shape : shapes) {
    const Pixels source(shape, 4, rng);
    const Pixels mask(shape, 1, rng);
    auto replace = [&](Pixels& p) { ReplaceValueFromMask(p.buffer, mask.buffer); };
    ASSERT_EQ(at(GetParam(), source, replace), at(CpuLevel::Baseline, source, replace))
        << shape.width << "x" << shape.height;
  }
}

TEST_P(ImagingAtLevel, GrayConversionGivesTheBaselineBytes) {
  std::mt19937 rng(31);
  for (const Shape& shape : kShapes) {
    const Pixels colour(shape, 4, rng);
    const Pixels noise(shape, 1, rng);  // every gray byte and the padding must come out as the baseline's
    auto convert = [&](Pixels& gray) { GrayFromPixels(gray.buffer, colour.buffer); };
    ASSERT_EQ(at(GetParam(), noise, convert), at(CpuLevel::Baseline, noise, convert))
        << shape.width << "x" << shape.height;
  }
}

TEST_P(ImagingAtLevel, QuarterTurnsGiveTheBaselineBytes) {
  // Sides around the 32-pixel tiles and the 4- and 8-pixel blocks, so that tiles end in partial
  // blocks both ways; the destination starts as noise, so a pixel left unwritten shows.
  constexpr Shape kTurnShapes[] = {{0, 3},  {4, 0}, {1, 1},  {1, 23},  {23, 1},
                                   {7, 13}, {8, 8}, {67, 5}, {33, 40}, {97, 131}};
  std::mt19937 rng(21);
  for (const Shape& shape : kTurnShapes) {
    for (const size_t bpp : {size_t{1}, size_t{4}}) {
      const Pixels source(shape, bpp, rng);
      const Pixels noise({shape.height, shape.width}, bpp, rng);
      for (const bool clockwise : {true, false}) {
        auto turn = [&](Pixels& destination) { TurnPixels(source.buffer, destination.buffer, clockwise); };
        const std::vector<uint8_t> turned = at(GetParam(), noise, turn);
        ASSERT_EQ(turned, at(CpuLevel::Baseline, noise, turn))
            << shape.width << "x" << shape.height << ", " << bpp << " bytes, clockwise " << clockwise;
        // The baseline itself: clockwise, destination (x, y) is source (y, h - 1 - x).
        const size_t stride = noise.buffer.bytesPerRow;
        for (size_t y = 0; y < shape.width; ++y)
          for (size_t x = 0; x < shape.height; ++x) {
            const size_t sx = clockwise ? y : shape.width - 1 - y;
            const size_t sy = clockwise ? shape.height - 1 - x : x;
            ASSERT_EQ(0, std::memcmp(&turned[y * stride + x * bpp], source.buffer.row(sy) + sx * bpp, bpp))
                << "pixel " << x << "," << y << " of " << shape.width << "x" << shape.height;
          }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ImagingAtLevel, ::testing::ValuesIn(base::kAllCpuLevels),
                         [](const auto& info) { return std::string(base::cpuLevelName(info.param)); });

}  // namespace
