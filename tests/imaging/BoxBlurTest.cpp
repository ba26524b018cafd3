// The box blur passes against a direct evaluation of their definition: every output sample computed
// on its own from the clamped input row, without running sums, blocks or SIMD.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "Classes/imaging/KLBoxBlur.h"
#include "Classes/imaging/KLBoxBlurKernels.h"
#include "Platform/base/CpuFeatures.h"
#include "Platform/base/ParallelBands.h"

namespace {

// A packed image for the tests: each row holds width·sampleBytes sample bytes followed by stride
// padding, and sampleBytes is 1 or 4 in every test here.
struct Buffer {
  size_t width = 0, height = 0, stride = 0, sampleBytes = 1;
  std::vector<uint8_t> bytes;
  Buffer() = default;
  // extra adds padding bytes to each row so that stride differs from the sample bytes; every byte,
  // padding included, starts as fill.
  Buffer(size_t w, size_t h, size_t bpp, size_t extra = 0, uint8_t fill = 0)
      : width(w), height(h), stride(w * bpp + extra), sampleBytes(bpp), bytes(stride * h, fill) {}
  uint8_t* row(size_t y) { return bytes.data() + y * stride; }
  const uint8_t* row(size_t y) const { return bytes.data() + y * stride; }
  // Samples are interleaved, so channel picks a byte inside the pixel at column x; neither x nor
  // channel is range-checked.
  uint8_t& at(size_t x, size_t y, size_t channel = 0) { return row(y)[x * sampleBytes + channel]; }
  uint8_t at(size_t x, size_t y, size_t channel = 0) const { return row(y)[x * sampleBytes + channel]; }
};

// The padding is filled too, so a kernel that read padding as data would disagree with the
// reference.
void randomize(Buffer& b, std::mt19937& rng) {
  for (auto& v : b.bytes) v = static_cast<uint8_t>(rng());
}

// One row of one channel, blurred once.
std::vector<uint8_t> referenceRow(const std::vector<uint8_t>& c, double W, unsigned sampleBytes) {
  // Each output is floor(T / F). T sums the 2z+1 centre samples with weight f and the two samples
  // just outside them with the fractional weight E, so a width u becomes a whole box of radius z
  // plus an edge weight; samples past either end repeat the end sample.
  const size_t n = c.size();
  // The width is capped at 255 and at half the row, so on a 10-sample row every W from 5 up blurs
  // alike. A NaN width stays NaN here, since std::min returns its first argument when the
  // comparison fails, and the test below then catches it.
  double u = std::min(W, 255.0);
  u = std::min(u, static_cast<double>(static_cast<uint32_t>(n)) * 0.5);
  // Widths of 1 or less, NaN, and rows of one or two samples (half-row cap of at most 1) return
  // the row unchanged.
  if (!(u > 1.0)) return c;
  int k = 1;
  while (k <= 7 && !(u < std::pow(2.0, k))) ++k;
  // f is the fixed-point weight of one whole sample: 2^(8-k) for one-byte samples, 2^(7-k) for
  // four-byte ones, and 1 once u reaches 128. While u is below 128, f·u stays under 256 (or 128
  // for four-byte samples).
  const int64_t f = k <= 7 ? (int64_t{1} << ((sampleBytes == 1 ? 8 : 7) - k)) : 1;
  // R is the box radius, z its whole part and E its fractional part scaled by f and truncated. For
  // u = 2.5 and one-byte samples, f = 64, R = 0.75, z = 0 and E = 48, so F = 64 + 96 = 160.
  const double R = u * 0.5 - 0.5;
  const int64_t z = static_cast<int64_t>(R);
  const int64_t E = static_cast<int64_t>(std::trunc(R * f - static_cast<double>(z) * f));
  const int64_t F = f * (2 * z + 1) + 2 * E;
  // K is 2^24 / F rounded up, so (K·T) >> 24 gives floor(T / F). For u = 3, f = 64, z = 1, E = 0,
  // F = 192 and K = 87382, which makes each output the floor of the three-sample mean.
  const uint64_t K = (uint64_t{1} << 24) / F + 1;
  // Clamping the index to the row repeats the end samples, as the width-three test spells out.
  auto sample = [&](int64_t t) { return int64_t{c[std::clamp<int64_t>(t, 0, static_cast<int64_t>(n) - 1)]}; };
  std::vector<uint8_t> out(n);
  for (int64_t x = 0; x < static_cast<int64_t>(n); ++x) {
    // The outside pair at distance z+1 gets weight E; when E is 0 they add nothing.
    int64_t T = E * (sample(x - z - 1) + sample(x + z + 1));
    for (int64_t t = x - z; t <= x + z; ++t) T += f * sample(t);
    out[x] = static_cast<uint8_t>((K * static_cast<uint64_t>(T)) >> 24);
  }
  return out;
}

// A whole pass: blur every row (passes times) and write it transposed into a fresh buffer.
Buffer referencePass(const Buffer& in, double W, unsigned passes) {
  // The output has in.height columns and in.width rows and no padding, so its stride is
  // width·sampleBytes; input row y becomes output column y.
  Buffer out(in.height, in.width, in.sampleBytes);
  for (size_t y = 0; y < in.height; ++y) {
    for (size_t ch = 0; ch < in.sampleBytes; ++ch) {
      std::vector<uint8_t> c(in.width);
      for (size_t x = 0; x < in.width; ++x) c[x] = in.row(y)[x * in.sampleBytes + ch];
      // A passes value of 0 still blurs once.
      for (unsigned p = 0; p < std::max(passes, 1u); ++p)
        c = referenceRow(c, W, static_cast<unsigned>(in.sampleBytes));
      for (size_t x = 0; x < in.width; ++x) out.at(y, x, ch) = c[x];
    }
  }
  return out;
}

// Runs a pass into a destination whose rows are longer than needed and checks the excess stays put.
Buffer runPass(const klblur::Kernels* kernels, const Buffer& in, double W, unsigned passes) {
  // The seven padding bytes of each destination row are filled with 0xA5 and must still hold it
  // afterwards.
  const size_t padding = 7;
  Buffer out(in.height, in.width, in.sampleBytes, padding, 0xA5);
  // With no kernel set, BoxBlurPass8 handles one-byte samples and BoxBlurPass32 every other size;
  // otherwise blurPass runs the given kernels.
  const bool ok =
      kernels ? klblur::blurPass(*kernels, in.bytes.data(), in.stride, out.bytes.data(), out.stride, in.width,
                                 in.height, W, passes, static_cast<unsigned>(in.sampleBytes))
      : in.sampleBytes == 1 ? BoxBlurPass8(in.bytes.data(), in.stride, out.bytes.data(), out.stride, in.width,
                                           in.height, W, passes)
                            : BoxBlurPass32(in.bytes.data(), in.stride, out.bytes.data(), out.stride,
                                            in.width, in.height, W, passes);
  EXPECT_TRUE(ok);
  for (size_t y = 0; y < out.height; ++y)
    for (size_t i = out.width * out.sampleBytes; i < out.stride; ++i)
      EXPECT_EQ(out.row(y)[i], 0xA5) << "row padding written at row " << y;
  // Copying into a buffer without padding makes the result comparable byte for byte with
  // referencePass.
  Buffer trimmed(out.width, out.height, out.sampleBytes);
  for (size_t y = 0; y < out.height; ++y)
    std::copy_n(out.row(y), out.width * out.sampleBytes, trimmed.row(y));
  return trimmed;
}

// The public passes (nullptr), then the kernels of every level this processor runs.
std::vector<const klblur::Kernels*> allKernels() {
  // nullptr comes first and stands for the public entry points; each CPU level up to the one this
  // processor supports adds its kernel set, by level order.
  std::vector<const klblur::Kernels*> all{nullptr};
  for (const base::CpuLevel level : base::kAllCpuLevels)
    if (level <= base::cpuSupportedLevel()) all.push_back(&klblur::kernelsFor(level));
  return all;
}

std::string kernelName(const klblur::Kernels* k) { return k ? k->name : "public"; }

TEST(BoxBlur, MatchesTheDefinitionOnRandomBuffers) {
  std::mt19937 rng(12345);
  struct Shape {
    size_t width, height, extraStride;
  };
  // The shapes include one-sample rows and columns and input padding from 0 to 13 bytes.
  const Shape shapes[] = {{1, 1, 0},   {1, 9, 3},    {9, 1, 0},    {2, 3, 1},   {7, 5, 9},
                          {37, 21, 5}, {70, 65, 13}, {129, 17, 0}, {600, 19, 3}};
  // The widths reach each branch of referenceRow: at or below 1 (a copy), just above 1, the powers
  // of two where k changes (2 and 128), the 255 cap and beyond it; on short rows many also meet
  // the half-row cap.
  const double widths[] = {-3.0, 0.5, 1.0,  1.0001, 1.5,   2.0,   2.5,   3.0,
                           4.75, 7.3, 20.0, 63.9,   128.0, 200.5, 255.0, 400.0};
  for (const size_t bpp : {size_t{1}, size_t{4}}) {
    for (const Shape& shape : shapes) {
      Buffer in(shape.width, shape.height, bpp, shape.extraStride);
      randomize(in, rng);
      for (const double W : widths) {
        for (const unsigned passes : {1u, 2u}) {
          // expected is computed once per case and shared by every kernel set; ASSERT_EQ stops the
          // test at the first mismatch.
          const Buffer expected = referencePass(in, W, passes);
          for (const auto* kernels : allKernels()) {
            const Buffer got = runPass(kernels, in, W, passes);
            ASSERT_EQ(got.bytes, expected.bytes)
                << kernelName(kernels) << " bpp " << bpp << " size " << shape.width << "x" << shape.height
                << " width " << W << " passes " << passes;
          }
        }
      }
    }
  }
}

// The 2-D blur streams rows through a ring instead of transposing twice; it must equal the two
// transposing passes exactly, also in place and when the ring wraps round many times.
TEST(BoxBlur, TwoDimensionalBlurEqualsTwoTransposingPasses) {
  std::mt19937 rng(2024);
  struct Shape {
    size_t width, height;
  };
  const Shape shapes[] = {{1, 1}, {1, 40}, {40, 1}, {2, 2}, {3, 200}, {37, 300}, {129, 67}, {300, 520}};
  for (const size_t bpp : {size_t{1}, size_t{4}}) {
    for (const Shape& shape : shapes) {
      // Input rows carry 3 padding bytes and output rows 5, so source and destination strides
      // differ.
      Buffer in(shape.width, shape.height, bpp, 3);
      randomize(in, rng);
      for (const double W : {1.0, 1.3, 2.0, 3.0, 8.6, 20.0, 101.0, 255.0}) {
        // Two transposing passes return to the original orientation, so expected has the input's
        // width and height.
        const Buffer expected = referencePass(referencePass(in, W, 1), W, 1);
        for (const auto* kernels : allKernels()) {
          // blurImage needs a kernel set, so the nullptr entry has nothing to run.
          if (!kernels) continue;
          Buffer out(shape.width, shape.height, bpp, 5, 0xA5);
          ASSERT_TRUE(klblur::blurImage(*kernels, in.bytes.data(), in.stride, out.bytes.data(), out.stride,
                                        in.width, in.height, static_cast<unsigned>(bpp), W));
          // The in-place run uses one pointer and one stride for both source and destination.
          Buffer inPlace = in;
          ASSERT_TRUE(klblur::blurImage(*kernels, inPlace.bytes.data(), inPlace.stride, inPlace.bytes.data(),
                                        inPlace.stride, in.width, in.height, static_cast<unsigned>(bpp), W));
          for (size_t y = 0; y < in.height; ++y) {
            ASSERT_TRUE(std::equal(out.row(y), out.row(y) + in.width * bpp, expected.row(y)))
                << kernelName(kernels) << " bpp " << bpp << " " << shape.width << "x" << shape.height
                << " width " << W << " row " << y;
            ASSERT_TRUE(std::equal(inPlace.row(y), inPlace.row(y) + in.width * bpp, expected.row(y)))
                << "in place, " << kernelName(kernels) << " width " << W << " row " << y;
            // The output padding must keep its fill.
            for (size_t i = in.width * bpp; i < out.stride; ++i) ASSERT_EQ(out.row(y)[i], 0xA5);
          }
        }
      }
    }
  }
}

// Cut into bands of output rows, each blurred on its own thread from the source rows it needs, the
// blur must give the bytes of one pass from the top: for every band count up to one band per row,
// bands shorter than the box, and in place, where a band's edge rows are its neighbours' source.
TEST(BoxBlur, BandsOnSeveralThreadsGiveTheBytesOfOnePass) {
  // Four worker threads for the duration of this test.
  base::ScopedThreadCount threads(4);
  std::mt19937 rng(515);
  struct Case {
    size_t width, height;
    double boxWidth;
  };
  // Heights run from 1 to 200, with box widths both under and over the height of a band.
  const Case cases[] = {{1, 1, 3.0},  {23, 1, 5.0},   {1, 29, 4.5},   {2, 7, 2.0},    {131, 9, 2.5},
                        {5, 97, 9.0}, {37, 61, 20.0}, {61, 130, 1.3}, {7, 200, 101.0}};
  for (const size_t bpp : {size_t{1}, size_t{4}}) {
    for (const Case& c : cases) {
      Buffer in(c.width, c.height, bpp, 3);
      randomize(in, rng);
      const Buffer expected = referencePass(referencePass(in, c.boxWidth, 1), c.boxWidth, 1);
      // A band count equal to the height gives one row per band; counts above the height are
      // skipped, so one-row cases run only that count.
      for (const size_t bands : {size_t{2}, size_t{3}, size_t{7}, c.height}) {
        if (bands > c.height) continue;
        for (const bool inPlace : {false, true}) {
          // In place, out is a copy of in and serves as both source and destination. Otherwise out
          // gets the same 3-byte padding, so in.stride and out.stride are equal.
          Buffer out = inPlace ? in : Buffer(c.width, c.height, bpp, 3, 0xA5);
          ASSERT_TRUE(klblur::blurImageInBands(klblur::selectedKernels(),
                                               inPlace ? out.bytes.data() : in.bytes.data(), in.stride,
                                               out.bytes.data(), out.stride, c.width, c.height,
                                               static_cast<unsigned>(bpp), c.boxWidth, bands));
          for (size_t y = 0; y < c.height; ++y)
            ASSERT_TRUE(std::equal(out.row(y), out.row(y) + c.width * bpp, expected.row(y)))
                << "bpp " << bpp << " " << c.width << "x" << c.height << " width " << c.boxWidth << " in "
                << bands << " bands" << (inPlace ? " in place" : "") << ", row " << y;
        }
      }
    }
  }
}

TEST(BoxBlur, UniformStaysExactlyUniform) {
  for (const size_t bpp : {size_t{1}, size_t{4}}) {
    for (const double W : {1.7, 3.0, 9.5, 20.0, 100.0, 255.0}) {
      // Uniform input gives T = value·F at every position, so each pass must return value exactly;
      // 0 and 255 test both ends of the rounding.
      for (const uint8_t value : {uint8_t{0}, uint8_t{1}, uint8_t{128}, uint8_t{254}, uint8_t{255}}) {
        Buffer in(300, 70, bpp, 3, value);
        for (const auto* kernels : allKernels()) {
          // The second run blurs the transposed result, so the pair covers both directions, as the
          // two passes of a 2-D blur do.
          const Buffer once = runPass(kernels, in, W, 1);
          const Buffer twice = runPass(kernels, once, W, 1);
          for (size_t y = 0; y < twice.height; ++y)
            for (size_t i = 0; i < twice.width * bpp; ++i)
              ASSERT_EQ(twice.row(y)[i], value)
                  << kernelName(kernels) << " width " << W << " value " << int(value);
        }
      }
    }
  }
}

TEST(BoxBlur, WidthThreeIsTheFloorOfTheThreeTapAverage) {
  std::mt19937 rng(7);
  Buffer in(11, 3, 1);
  randomize(in, rng);
  // At W = 3 the edge weight E is zero, so each output is the floor of three clamped neighbours
  // summed and divided by 3.
  const Buffer out = runPass(nullptr, in, 3.0, 1);
  for (size_t y = 0; y < in.height; ++y) {
    for (size_t x = 0; x < in.width; ++x) {
      const int left = in.at(x == 0 ? 0 : x - 1, y), right = in.at(std::min(x + 1, in.width - 1), y);
      // out.at(y, x) reads the transposed position, and at the edges the end sample stands in for
      // the missing neighbour.
      EXPECT_EQ(out.at(y, x), (left + in.at(x, y) + right) / 3) << x << "," << y;
    }
  }
}

TEST(BoxBlur, WidthOfOneOrLessIsATransposedCopy) {
  std::mt19937 rng(3);
  for (const size_t bpp : {size_t{1}, size_t{4}}) {
    Buffer in(45, 77, bpp, 5);
    randomize(in, rng);
    // NaN is included; three passes still leave every sample unchanged.
    for (const double W : {1.0, 0.25, 0.0, -10.0, std::nan("")}) {
      const Buffer out = runPass(nullptr, in, W, 3);
      for (size_t y = 0; y < in.height; ++y)
        for (size_t x = 0; x < in.width; ++x)
          for (size_t ch = 0; ch < bpp; ++ch) ASSERT_EQ(out.at(y, x, ch), in.at(x, y, ch));
    }
  }
}

TEST(BoxBlur, WidthIsLimitedToHalfTheRowAndTo255) {
  std::mt19937 rng(11);
  Buffer shortRows(10, 40, 4);
  randomize(shortRows, rng);
  // Rows of 10 samples cap the width at 5, so 9 blurs like 5, while 4 lies under the cap and gives
  // different bytes.
  EXPECT_EQ(runPass(nullptr, shortRows, 9.0, 1).bytes, runPass(nullptr, shortRows, 5.0, 1).bytes);
  EXPECT_NE(runPass(nullptr, shortRows, 4.0, 1).bytes, runPass(nullptr, shortRows, 5.0, 1).bytes);

  Buffer longRows(700, 3, 1);
  randomize(longRows, rng);
  // On 700-sample rows half the row is 350, so 255 is the cap. With one-byte samples 254 and 255
  // give F = 253 and F = 255, so they differ.
  EXPECT_EQ(runPass(nullptr, longRows, 1000.0, 1).bytes, runPass(nullptr, longRows, 255.0, 1).bytes);
  EXPECT_NE(runPass(nullptr, longRows, 254.0, 1).bytes, runPass(nullptr, longRows, 255.0, 1).bytes);

  // A row of one or two samples allows no width above 1: the row passes through.
  for (const size_t n : {size_t{1}, size_t{2}}) {
    Buffer thin(n, 50, 4);
    randomize(thin, rng);
    const Buffer out = runPass(nullptr, thin, 40.0, 1);
    for (size_t y = 0; y < thin.height; ++y)
      for (size_t x = 0; x < n; ++x)
        for (size_t ch = 0; ch < 4; ++ch) ASSERT_EQ(out.at(y, x, ch), thin.at(x, y, ch));
  }
}

// The SIMD kernels divide by the total weight with a 16-bit multiplier instead of (K T) >> 24; both
// must give floor(T / F) for every sum T a pass can form (at most 255 F) and every F that occurs.
TEST(BoxBlur, SixteenBitDivisionEqualsTheReciprocalForEveryWeight) {
  // checked holds every F already tested, so a weight reached from several widths or from both
  // sample sizes is tested once.
  std::set<uint32_t> checked;
  for (const unsigned bytes : {1u, 4u}) {
    for (double W = 1.001; W <= 255.0; W += 0.013) {
      // A row length of 1000 puts the half-row cap at 500, above 255, so only W decides the
      // weights.
      const auto s = klblur::makeSetup(W, 1000, bytes);
      ASSERT_TRUE(s);
      if (!checked.insert(s->F).second) continue;
      // T runs up to 255·F inclusive, the sum when every sample is 255.
      for (uint32_t T = 0; T <= 255 * s->F; ++T) {
        ASSERT_EQ((uint64_t{s->K} * T) >> 24, T / s->F) << "F " << s->F << " T " << T;
        ASSERT_EQ(klblur::magicDivide(T, *s), T / s->F) << "F " << s->F << " T " << T;
      }
    }
  }
  // The width step of 0.013 must reach more than 150 distinct weights.
  EXPECT_GT(checked.size(), 150u);
}

}  // namespace
