// The row kernels of every instruction-set level against the plain C ones: the same bytes for rows of
// every length (the vector loops hand their last few pixels to narrower code) and every alpha.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Platform/base/CpuFeatures.h"
#include "Platform/gfx/PixelKernels.h"
#include "tests/gfx/GfxTestSupport.h"

namespace gfx {
namespace {

using base::CpuLevel;
using klt::argb;

constexpr int kLengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 15, 16, 17, 31, 33, 67, 131};
constexpr unsigned kAlphas[] = {0, 1, 77, 128, 254, 255};

// Premultiplied pixels in runs of opaque, clear and translucent ones, so that the vector loops'
// shortcuts for blocks that are all opaque or all clear are both taken and missed.
std::vector<uint32_t> premultipliedRow(std::mt19937& rng, int n) {
  std::vector<uint32_t> row;
  while (int(row.size()) < n) {
    const unsigned kind = rng() % 3;
    for (unsigned run = 1 + rng() % 11; run > 0 && int(row.size()) < n; --run) {
      const unsigned a = kind == 0 ? 255 : kind == 1 ? 0 : rng() % 256;
      auto c = [&] { return a == 0 ? 0u : unsigned(rng() % (a + 1)); };
      row.push_back(argb(a, c(), c(), c()));
    }
  }
  return row;
}

class RowKernelsAtLevel : public ::testing::TestWithParam<CpuLevel> {
 protected:
  void SetUp() override {
    if (GetParam() > base::cpuSupportedLevel())
      GTEST_SKIP() << "this processor does not run " << base::cpuLevelName(GetParam());
  }
  const kernels::RowKernels& atLevel() const { return kernels::kernelsFor(GetParam()); }
};

// Any bytes, colour above alpha too: where the sums leave 0 .. 255, every version must clamp alike.
std::vector<uint32_t> anyRow(std::mt19937& rng, int n) {
  std::vector<uint32_t> row(static_cast<size_t>(n));
  for (auto& p : row) p = uint32_t(rng());
  return row;
}

TEST_P(RowKernelsAtLevel, BlendsEqualThePlainLoops) {
  const kernels::RowKernels& k = atLevel();
  const kernels::RowKernels& plain = kernels::portableKernels();
  std::mt19937 rng(99);
  for (const int n : kLengths) {
    for (const bool premultiplied : {true, false}) {
      auto row = [&] { return premultiplied ? premultipliedRow(rng, n) : anyRow(rng, n); };
      const std::vector<uint32_t> src = row(), dst = row();
      const std::string what = std::string(k.name) + (premultiplied ? "" : " (any bytes)") + ", " +
                               std::to_string(n) + " pixels, ";
      std::vector<uint32_t> got = dst, expected = dst;
      k.over(got.data(), src.data(), n);
      plain.over(expected.data(), src.data(), n);
      ASSERT_EQ(got, expected) << what << "over";
      for (const unsigned alpha : kAlphas) {
        got = expected = dst;
        k.overAlpha(got.data(), src.data(), n, alpha);
        plain.overAlpha(expected.data(), src.data(), n, alpha);
        ASSERT_EQ(got, expected) << what << "over with alpha " << alpha;
        got = expected = dst;
        k.overlayAlpha(got.data(), src.data(), n, alpha);
        plain.overlayAlpha(expected.data(), src.data(), n, alpha);
        ASSERT_EQ(got, expected) << what << "overlay with alpha " << alpha;
      }
    }
  }
}

TEST_P(RowKernelsAtLevel, ColumnSumsEqualThePlainLoop) {
  const kernels::RowKernels& k = atLevel();
  std::mt19937 rng(5);
  for (const int n : kLengths) {
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    std::vector<uint16_t> got(static_cast<size_t>(n)), expected;
    for (auto& s : got) s = uint16_t(rng() % 60000);
    expected = got;
    for (int row = 0; row < 3; ++row) {
      for (auto& b : bytes) b = uint8_t(rng());
      k.accumulate(got.data(), bytes.data(), bytes.size());
      kernels::portableKernels().accumulate(expected.data(), bytes.data(), bytes.size());
    }
    ASSERT_EQ(got, expected) << k.name << ", " << n << " values";
  }
}

// Bilinear rows: positions inside the picture, across its edges and far outside it, stepping in every
// direction (turns, mirrors, enlargements), on pictures of one pixel, one row, one column and more.
TEST_P(RowKernelsAtLevel, BilinearRowsEqualThePlainLoop) {
  const kernels::RowKernels& k = atLevel();
  std::mt19937 rng(17);
  struct Shape {
    int width, height;
  };
  for (const Shape shape : {Shape{1, 1}, Shape{1, 9}, Shape{9, 1}, Shape{2, 2}, Shape{37, 13}}) {
    const size_t stride = size_t(shape.width) * 4 + 12;  // padding that must never be read into a pixel
    std::vector<uint8_t> pixels(stride * shape.height);
    for (auto& b : pixels) b = uint8_t(rng());
    const kernels::BilinearSource source{pixels.data(), stride, shape.width, shape.height};
    for (int trial = 0; trial < 60; ++trial) {
      // Start within two pixels of the picture's edges, step up to a pixel and a half either way.
      const int32_t x = int32_t(rng() % uint32_t((shape.width + 4) << 16)) - (2 << 16);
      const int32_t y = int32_t(rng() % uint32_t((shape.height + 4) << 16)) - (2 << 16);
      const int32_t dx = int32_t(rng() % (3u << 16)) - (3 << 15),
                    dy = int32_t(rng() % (3u << 16)) - (3 << 15);
      for (const int n : kLengths) {
        std::vector<uint32_t> got(size_t(n) + 1, 0xdeadbeef), expected = got;
        k.bilinear(source, x, y, dx, dy, n, got.data());
        kernels::portableKernels().bilinear(source, x, y, dx, dy, n, expected.data());
        ASSERT_EQ(got, expected) << k.name << ", " << shape.width << "x" << shape.height << " from " << x
                                 << "," << y << " by " << dx << "," << dy << ", " << n << " pixels";
      }
    }
  }
}

// Halving rows: from outside the picture, across its edges and inside it, on one pixel, one row, one
// column and more.
TEST_P(RowKernelsAtLevel, HalvingRowsEqualThePlainLoop) {
  const kernels::RowKernels& k = atLevel();
  std::mt19937 rng(23);
  struct Shape {
    int width, height;
  };
  for (const Shape shape :
       {Shape{1, 1}, Shape{1, 9}, Shape{9, 1}, Shape{2, 2}, Shape{37, 13}, Shape{64, 4}}) {
    const size_t stride = size_t(shape.width) * 4 + 12;
    std::vector<uint8_t> pixels(stride * shape.height);
    for (auto& b : pixels) b = uint8_t(rng());
    const kernels::BilinearSource source{pixels.data(), stride, shape.width, shape.height};
    for (int y = -2; y <= shape.height + 1; ++y)
      for (int x = -5; x <= shape.width + 1; x += 3)
        for (const int n : kLengths) {
          std::vector<uint32_t> got(size_t(n) + 1, 0xdeadbeef), expected = got;
          k.halve(source, x, y, n, got.data());
          kernels::portableKernels().halve(source, x, y, n, expected.data());
          ASSERT_EQ(got, expected) << k.name << ", " << shape.width << "x" << shape.height << " from " << x
                                   << "," << y << ", " << n << " pixels";
        }
  }
}

// The public entry points take the level in force: blending through coverage masks and reducing
// blocks give the plain loops' bytes, on sizes that leave every kind of remainder.
TEST_P(RowKernelsAtLevel, EntryPointsUseTheLevelInForce) {
  std::mt19937 rng(21);
  auto run = [&](CpuLevel level, const std::vector<uint32_t>& src, std::vector<uint32_t> dst,
                 const std::vector<uint8_t>& mask, bool overlay) {
    base::ScopedCpuLevel scoped(level);
    EXPECT_STREQ(kernels::rowKernels().name, kernels::kernelsFor(level).name);
    kernels::blendRow(overlay, dst.data(), src.data(), mask.data(), int(src.size()), 255);
    return dst;
  };
  for (const int n : {1, 17, 40, 131}) {
    const std::vector<uint32_t> src = premultipliedRow(rng, n), dst = premultipliedRow(rng, n);
    // Long runs of one coverage go to the level's kernels, short ones pixel by pixel.
    std::vector<uint8_t> mask;
    while (int(mask.size()) < n) mask.insert(mask.end(), 1 + rng() % 24, uint8_t(rng() % 3 ? rng() : 255));
    mask.resize(size_t(n));
    for (const bool overlay : {false, true})
      ASSERT_EQ(run(GetParam(), src, dst, mask, overlay), run(CpuLevel::Baseline, src, dst, mask, overlay))
          << (overlay ? "overlay" : "over") << ", " << n << " pixels";
  }

  struct Shape {
    int width, height, fx, fy;
  };
  for (const Shape& s : {Shape{1, 1, 1, 1}, Shape{1, 23, 1, 4}, Shape{23, 1, 5, 1}, Shape{37, 13, 3, 2},
                         Shape{67, 29, 7, 5}, Shape{131, 3, 131, 3}}) {
    for (const int channels : {1, 4}) {
      std::vector<uint8_t> src(size_t(s.width) * channels * s.height);
      for (auto& b : src) b = uint8_t(rng());
      const int outWidth = (s.width + s.fx - 1) / s.fx, outHeight = (s.height + s.fy - 1) / s.fy;
      auto reduce = [&](CpuLevel level) {
        base::ScopedCpuLevel scoped(level);
        std::vector<uint8_t> out(size_t(outWidth) * channels * outHeight);
        const size_t srcStride = size_t(s.width) * channels, outStride = size_t(outWidth) * channels;
        if (channels == 4)
          kernels::boxReduceArgb(src.data(), srcStride, s.width, s.height, s.fx, s.fy, out.data(), outStride);
        else
          kernels::boxReduceGray(src.data(), srcStride, s.width, s.height, s.fx, s.fy, out.data(), outStride);
        return out;
      };
      ASSERT_EQ(reduce(GetParam()), reduce(CpuLevel::Baseline))
          << s.width << "x" << s.height << " by " << s.fx << "x" << s.fy << ", " << channels << " channels";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, RowKernelsAtLevel, ::testing::ValuesIn(base::kAllCpuLevels),
                         [](const auto& info) { return std::string(base::cpuLevelName(info.param)); });

}  // namespace
}  // namespace gfx
