// The pixel operations run in bands of rows on several threads and must give the bytes of one
// thread: on a single pixel, a single row, a single column tall enough for several bands, and a
// prime width whose rows split unevenly.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Classes/imaging/KLPixelOperations.h"
#include "Platform/base/ParallelBands.h"

namespace {

struct Shape {
  size_t width, height;
};
constexpr Shape kShapes[] = {{1, 1}, {4001, 1}, {1, 200003}, {1031, 389}, {2, 70001}};

// Random pixels with padding at the end of each row (kept at 0xEE: nothing may write there).
struct Pixels {
  std::vector<uint8_t> bytes;
  KLPixelBuffer buffer;
  Pixels(Shape s, size_t bpp, std::mt19937& rng) {
    buffer = {nullptr, s.width, s.height, s.width * bpp + 5, bpp};
    bytes.assign(buffer.bytesPerRow * s.height, 0xEE);
    buffer.data = bytes.data();
    for (size_t y = 0; y < s.height; ++y)
      for (size_t i = 0; i < buffer.rowBytes(); ++i) buffer.row(y)[i] = uint8_t(rng());
  }
  Pixels(const Pixels& other) : bytes(other.bytes), buffer(other.buffer) { buffer.data = bytes.data(); }
};

struct Operation {
  const char* name;
  size_t bytesPerPixel;
  // Changes `pixels`; `gray` is an 8-bit picture of the same size, `other` a copy of the input.
  std::function<void(const KLPixelBuffer& pixels, const KLPixelBuffer& gray, const KLPixelBuffer& other)> run;
};

std::vector<Operation> operations() {
  static uint8_t table[256];
  static KLPixel32 pixelTable[256];
  for (int i = 0; i < 256; ++i) {
    table[i] = uint8_t(255 - i / 2);
    pixelTable[i] = {uint8_t(i), uint8_t(i / 2), uint8_t(255 - i), uint8_t(i * 7)};
  }
  static const double matrix[20] = {0.4, 0.7, 0.2, 0, 3.5, 0.3, 0.6, 0.1, 0, -7.5,
                                    0.2, 0.5, 0.1, 0, 0.5, 0,   0,   0,   1, 0};
  return {
      {"lookup table, gray", 1, [](auto& p, auto&, auto&) { ApplyLUT(p, table); }},
      {"lookup table", 4, [](auto& p, auto&, auto&) { ApplyLUT(p, table); }},
      {"lookup table from gray", 4, [](auto& p, auto& g, auto&) { ApplyLUTFromGray(p, pixelTable, g); }},
      {"colour matrix", 4, [](auto& p, auto&, auto&) { ApplyColorMatrix(p, matrix); }},
      {"contrast", 4, [](auto& p, auto&, auto&) { ApplyContrast(p, 1.7f); }},
      {"difference", 4,
       [](auto& p, auto&, auto& o) {
         ApplyLUT(p, table);
         ApplyDifference(p, o);
       }},
      {"value from mask", 4, [](auto& p, auto& g, auto&) { ReplaceValueFromMask(p, g); }},
      {"box blur", 4, [](auto& p, auto&, auto& o) { ASSERT_TRUE(ApplyBoxBlur(p, 6.0f, 1.5f, o)); }},
      {"box blur in place, gray", 1,
       [](auto& p, auto&, auto&) { ASSERT_TRUE(ApplyBoxBlur(p, 3.0f, 1.0f, p)); }},
  };
}

TEST(ParallelPixels, SeveralThreadsGiveTheBytesOfOne) {
  std::mt19937 rng(99);
  for (const Shape& shape : kShapes) {
    Pixels gray(shape, 1, rng);
    for (const Operation& op : operations()) {
      const Pixels input(shape, op.bytesPerPixel, rng);
      auto runOn = [&](size_t threads) {
        base::ScopedThreadCount scoped(threads);
        Pixels out(input);
        const Pixels other(input);
        op.run(out.buffer, gray.buffer, other.buffer);
        return out.bytes;
      };
      const std::vector<uint8_t> one = runOn(1);
      if (shape.width > 1 && shape.height > 1) {
        ASSERT_NE(one, input.bytes) << op.name;  // the operation changes these pixels
      }
      for (const size_t threads : {size_t{2}, size_t{3}, size_t{7}})
        ASSERT_TRUE(runOn(threads) == one)
            << op.name << " on " << shape.width << "x" << shape.height << " with " << threads << " threads";
    }
  }
}

TEST(ParallelPixels, HistogramCountsEveryBand) {
  std::mt19937 rng(5);
  for (const Shape& shape : kShapes) {
    const Pixels gray(shape, 1, rng);
    std::array<uint32_t, 256> expected{};
    for (size_t y = 0; y < shape.height; ++y)
      for (size_t x = 0; x < shape.width; ++x) ++expected[gray.buffer.row(y)[x]];
    for (const size_t threads : {size_t{1}, size_t{3}, size_t{7}}) {
      base::ScopedThreadCount scoped(threads);
      std::array<uint32_t, 256> counts;
      counts.fill(12345);
      BuildHistogram(gray.buffer, counts.data());
      ASSERT_EQ(counts, expected) << shape.width << "x" << shape.height << " with " << threads << " threads";
    }
  }
}

}  // namespace
