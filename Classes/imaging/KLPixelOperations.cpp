#include "Classes/imaging/KLPixelOperations.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "Classes/imaging/KLBoxBlurKernels.h"
#include "Classes/imaging/KLColorMatrix.h"
#include "Classes/imaging/KLGrayConversion.h"
#include "Classes/imaging/KLLookupTable.h"
#include "Classes/imaging/KLQuarterTurn.h"
#include "Classes/imaging/KLValueReplacement.h"
#include "Platform/base/Assert.h"
#include "Platform/base/ParallelBands.h"
#include "Platform/gfx/PixelKernels.h"

namespace {

bool sameSize(const KLPixelBuffer& a, const KLPixelBuffer& b) {
  return a.width == b.width && a.height == b.height;
}

// lrint (ties to even) clamped to 0..255. Inside (-0.5, 255.5) the sum rounds into 0..255; outside
// it clamps to an end, as does lrint's result. NaN gives 0.
inline uint8_t roundToByte(double v) {
  if (!(v > -0.5)) return 0;
  if (v >= 255.5) return 255;
  // lrint in the default rounding mode without the library call: adding and removing 1.5 x 2^52
  // leaves no fraction bits, so the sum rounds to the nearest integer, ties to even.
  constexpr double kRounder = 6755399441055744.0;
  return static_cast<uint8_t>(static_cast<int>((v + kRounder) - kRounder));
}

// floor(n / m) = (n kByteReciprocals[m]) >> 40 for every n < 2^17 and m in 1 .. 255: the reciprocal
// is (2^40 + e) / m with 0 < e <= m, so the product overshoots n / m by less than n / 2^40 < 2^-23,
// less than the 1 / m that the fraction of n / m stays below 1 by. Every such product stays below
// 2^58; the entry for 0 is 0.
constexpr std::array<uint64_t, 256> kByteReciprocals = [] {
  std::array<uint64_t, 256> r{};
  for (uint64_t m = 1; m < 256; ++m) r[m] = (uint64_t{1} << 40) / m + 1;
  return r;
}();

size_t minBandRows(const KLPixelBuffer& pixels) { return MinimumBandRows(pixels.width); }

KLPixelBuffer rowsOf(const KLPixelBuffer& pixels, size_t first, size_t end) {
  return {pixels.row(first), pixels.width, end - first, pixels.bytesPerRow, pixels.bytesPerPixel};
}

// body(y) for every row of `pixels`, bands of rows on the shared threads.
template <typename RowBody>
void forEachRow(const KLPixelBuffer& pixels, const RowBody& body) {
  base::forEachBand(pixels.height, minBandRows(pixels), [&](size_t first, size_t end) {
    for (size_t y = first; y < end; ++y) body(y);
  });
}

}  // namespace

size_t MinimumBandRows(size_t width) {
  constexpr size_t kPixelsPerBand = size_t{1} << 16;
  return kPixelsPerBand / std::max<size_t>(width, 1) + 1;
}

namespace {

// Large 32-bit pictures on little-endian machines go through two tables of 65536 entries, indexed by
// two bytes of a pixel at once (alpha and red, green and blue): two lookups a pixel instead of three,
// in tables that stay in the second-level cache. Building them costs about what 2^17 pixels do.
constexpr size_t kPairTablePixels = size_t{1} << 20;

void applyPairTables(const KLPixelBuffer& pixels, const std::array<uint8_t, 256>& lut) {
  std::vector<uint16_t> tables(2 * 65536);
  uint16_t* const alphaRed = tables.data();  // alpha kept, red mapped
  uint16_t* const greenBlue = tables.data() + 65536;
  for (uint32_t i = 0; i < 65536; ++i) {
    alphaRed[i] = static_cast<uint16_t>((i & 0xFF) | uint32_t{lut[i >> 8]} << 8);
    greenBlue[i] = static_cast<uint16_t>(lut[i & 0xFF] | uint32_t{lut[i >> 8]} << 8);
  }
  forEachRow(pixels, [&](size_t y) {
    uint8_t* p = pixels.row(y);
    size_t x = 0;
    for (; x + 2 <= pixels.width; x += 2, p += 8) {  // two pixels a word: bytes A, R, G, B from the low end
      uint64_t v;
      std::memcpy(&v, p, 8);
      v = uint64_t{alphaRed[v & 0xFFFF]} | uint64_t{greenBlue[(v >> 16) & 0xFFFF]} << 16 |
          uint64_t{alphaRed[(v >> 32) & 0xFFFF]} << 32 | uint64_t{greenBlue[v >> 48]} << 48;
      std::memcpy(p, &v, 8);
    }
    if (x < pixels.width) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      v = uint32_t{alphaRed[v & 0xFFFF]} | uint32_t{greenBlue[v >> 16]} << 16;
      std::memcpy(p, &v, 4);
    }
  });
}

}  // namespace

void ApplyLUT(const KLPixelBuffer& pixels, const uint8_t table[256]) {
  if (pixels.bytesPerPixel != 1 && pixels.bytesPerPixel != 4) return;
  if (const klpixels::LookupTableFn vector = klpixels::lookupTableFor(base::cpuLevel())) {
    base::forEachBand(pixels.height, minBandRows(pixels),
                      [&](size_t first, size_t end) { vector(rowsOf(pixels, first, end), table); });
    return;
  }
  // A copy of the table on the stack: the compiler knows that no pixel store changes it, so it need
  // not reload entries after every byte written.
  std::array<uint8_t, 256> lut;
  std::copy(table, table + 256, lut.begin());
  if (pixels.bytesPerPixel == 1) {
    forEachRow(pixels, [&](size_t y) {
      uint8_t* p = pixels.row(y);
      for (size_t x = 0; x < pixels.width; ++x) p[x] = lut[p[x]];
    });
  } else if (pixels.bytesPerPixel == 4) {
    if (std::endian::native == std::endian::little && pixels.width * pixels.height >= kPairTablePixels) {
      applyPairTables(pixels, lut);
      return;
    }
    forEachRow(pixels, [&](size_t y) {
      uint8_t* p = pixels.row(y);
      for (size_t x = 0; x < pixels.width; ++x, p += 4) {
        // One load and one store per pixel, the colour bytes shifted out of the word and back (a
        // byte written into a word that is read back whole would stall the load).
        uint32_t v;
        std::memcpy(&v, p, 4);
        if constexpr (std::endian::native == std::endian::little) {  // bytes A, R, G, B from the low end
          v = (v & 0xFFu) | uint32_t{lut[(v >> 8) & 0xFF]} << 8 | uint32_t{lut[(v >> 16) & 0xFF]} << 16 |
              uint32_t{lut[v >> 24]} << 24;
        } else {
          v = (v & 0xFF000000u) | uint32_t{lut[(v >> 16) & 0xFF]} << 16 |
              uint32_t{lut[(v >> 8) & 0xFF]} << 8 | uint32_t{lut[v & 0xFF]};
        }
        std::memcpy(p, &v, 4);
      }
    });
  }
}

void LookUpBytes(const uint8_t* in, uint8_t* out, size_t n, const uint8_t table[256]) {
  if (const klpixels::LookupBytesFn vector = klpixels::lookupBytesFor(base::cpuLevel()))
    return vector(in, out, n, table);
  for (size_t i = 0; i < n; ++i) out[i] = table[in[i]];
}

void klpixels::grayRowPortable(uint8_t* gray, const uint8_t* pixels, size_t width) {
  gfx::kernels::grayFromArgb(gray, pixels, int(width));
}

klpixels::GrayRowFn klpixels::grayRowFor(base::CpuLevel level) {
#if defined(__x86_64__) || defined(__i386__)
  return base::forCpuLevel<GrayRowFn>(level, grayRowPortable, grayRowSse2, grayRowSse2);
#else
  return base::forCpuLevel<GrayRowFn>(level, grayRowPortable, grayRowPortable, grayRowPortable);
#endif
}

void GrayFromPixels(const KLPixelBuffer& gray, const KLPixelBuffer& pixels) {
  KL_ASSERT(sameSize(gray, pixels));
  KL_ASSERT(gray.bytesPerPixel == 1 && pixels.bytesPerPixel == 4);
  const klpixels::GrayRowFn row = klpixels::grayRowFor(base::cpuLevel());
  forEachRow(gray, [&](size_t y) { row(gray.row(y), pixels.row(y), gray.width); });
}

void ApplyLUTFromGray(const KLPixelBuffer& pixels, const KLPixel32 table[256], const KLPixelBuffer& gray) {
  KL_ASSERT(sameSize(pixels, gray));
  KL_ASSERT(pixels.bytesPerPixel == 4 && gray.bytesPerPixel == 1);
  forEachRow(pixels, [&](size_t y) {
    uint8_t* p = pixels.row(y);
    const uint8_t* g = gray.row(y);
    for (size_t x = 0; x < pixels.width; ++x) std::memcpy(p + 4 * x, &table[g[x]], 4);
  });
}

void ApplyColorMatrix(const KLPixelBuffer& pixels, const double m[20]) {
  KL_ASSERT(pixels.bytesPerPixel == 4);
  const klpixels::ColorMatrixFn apply = klpixels::colorMatrixFor(base::cpuLevel());
  base::forEachBand(pixels.height, minBandRows(pixels),
                    [&](size_t first, size_t end) { apply(rowsOf(pixels, first, end), m); });
}

klpixels::ColorMatrixFn klpixels::colorMatrixFor(base::CpuLevel level) {
#if defined(__x86_64__) || defined(__i386__)
  return base::forCpuLevel<ColorMatrixFn>(level, applyColorMatrixPortable, applyColorMatrixSse2,
                                          applyColorMatrixAvx2, applyColorMatrixAvx512);
#else
  return base::forCpuLevel<ColorMatrixFn>(level, applyColorMatrixPortable, applyColorMatrixPortable,
                                          applyColorMatrixPortable);
#endif
}

void klpixels::applyColorMatrixPortable(const KLPixelBuffer& pixels, const double m[20]) {
  for (size_t y = 0; y < pixels.height; ++y) {
    uint8_t* p = pixels.row(y);
    for (size_t x = 0; x < pixels.width; ++x, p += 4) {
      const double A = p[0], R = p[1], G = p[2], B = p[3];
      const double r = R * m[0] + G * m[1] + B * m[2] + A * m[3] + m[4];
      const double g = R * m[5] + G * m[6] + B * m[7] + A * m[8] + m[9];
      const double b = R * m[10] + G * m[11] + B * m[12] + A * m[13] + m[14];
      const double a = R * m[15] + G * m[16] + B * m[17] + A * m[18] + m[19];
      p[0] = roundToByte(a);
      p[1] = roundToByte(r);
      p[2] = roundToByte(g);
      p[3] = roundToByte(b);
    }
  }
}

void ApplyContrast(const KLPixelBuffer& pixels, float amount) {
  uint8_t table[256];
  for (int c = 0; c < 256; ++c) {
    const double v = (c - 128.0) * amount + 128.0;
    table[c] = !(v > 0) ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(v);  // truncation towards zero
  }
  ApplyLUT(pixels, table);
}

bool ApplyBoxBlur(const KLPixelBuffer& pixels, float blur, float scale, const KLPixelBuffer& source) {
  KL_ASSERT(sameSize(pixels, source) && pixels.bytesPerPixel == source.bytesPerPixel);
  KL_ASSERT(pixels.bytesPerPixel == 1 || pixels.bytesPerPixel == 4);
  const double width = (static_cast<double>(blur) - 1.0) * scale + 1.0;
  if (!(width > 1.0)) {  // both passes are plain transposed copies
    if (source.data != pixels.data)
      for (size_t y = 0; y < pixels.height; ++y)
        std::memmove(pixels.row(y), source.row(y), pixels.rowBytes());
    return true;
  }
  return klblur::blurImage(klblur::selectedKernels(), source.data, source.bytesPerRow, pixels.data,
                           pixels.bytesPerRow, pixels.width, pixels.height, unsigned(pixels.bytesPerPixel),
                           width);
}

bool BlendBoxBlur(const KLPixelBuffer& pixels, float blur, float scale, const KLBlurBlend& blend) {
  KL_ASSERT(pixels.bytesPerPixel == 1 || pixels.bytesPerPixel == 4);
  const double width = (static_cast<double>(blur) - 1.0) * scale + 1.0;
  if (!(width > 1.0)) {  // the blurred rows are the rows themselves
    std::vector<uint8_t> copy(pixels.rowBytes());
    for (size_t y = 0; y < pixels.height; ++y) {
      std::memcpy(copy.data(), pixels.row(y), copy.size());
      blend(pixels.row(y), copy.data());
    }
    return true;
  }
  const unsigned bpp = unsigned(pixels.bytesPerPixel);
  return klblur::blurImageIntoSink(
      klblur::selectedKernels(), pixels.data, pixels.bytesPerRow, pixels.width, pixels.height, bpp, width,
      [&](size_t y, const uint8_t* blurred) { blend(pixels.row(y), blurred); },
      klblur::bandsFor(width, pixels.height, bpp));
}

void ApplyDifferenceRow(uint8_t* bytes, const uint8_t* other, size_t n) {
  auto difference = [](uint8_t a, uint8_t b) { return a > b ? static_cast<uint8_t>(a - b) : uint8_t{0}; };
  // 16 bytes at a time through copies the compiler knows apart (bytes and other may be one buffer), so
  // that it makes one saturating vector subtraction of each chunk.
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    uint8_t a[16], b[16];
    std::memcpy(a, bytes + i, 16);
    std::memcpy(b, other + i, 16);
    for (size_t j = 0; j < 16; ++j) a[j] = difference(a[j], b[j]);
    std::memcpy(bytes + i, a, 16);
  }
  for (; i < n; ++i) bytes[i] = difference(bytes[i], other[i]);
}

void ApplyDifference(const KLPixelBuffer& pixels, const KLPixelBuffer& other) {
  KL_ASSERT(sameSize(pixels, other) && pixels.bytesPerPixel == other.bytesPerPixel);
  forEachRow(pixels, [&](size_t y) { ApplyDifferenceRow(pixels.row(y), other.row(y), pixels.rowBytes()); });
}

void ReplaceValueFromMaskRow(uint8_t* pixels, const uint8_t* mask, size_t width) {
  // In integers: c v / m computed exactly, so the brightest channel is exactly v; the division as a
  // multiplication by the reciprocal (see kByteReciprocals), whose product with v is taken once. For
  // black (m = 0) the reciprocal 0 leaves the zeros as they are.
  if (const klpixels::ValueRowFn vector = klpixels::valueRowFor(base::cpuLevel()))
    return vector(pixels, mask, width);
  uint8_t* p = pixels;
  for (size_t x = 0; x < width; ++x, p += 4) {
    const uint64_t factor = mask[x] * kByteReciprocals[std::max({p[1], p[2], p[3]})];
    p[1] = static_cast<uint8_t>((p[1] * factor) >> 40);
    p[2] = static_cast<uint8_t>((p[2] * factor) >> 40);
    p[3] = static_cast<uint8_t>((p[3] * factor) >> 40);
  }
}

void ReplaceValueFromMask(const KLPixelBuffer& pixels, const KLPixelBuffer& mask) {
  KL_ASSERT(sameSize(pixels, mask));
  KL_ASSERT(pixels.bytesPerPixel == 4 && mask.bytesPerPixel == 1);
  forEachRow(pixels, [&](size_t y) { ReplaceValueFromMaskRow(pixels.row(y), mask.row(y), pixels.width); });
}

void CountBytes(const uint8_t* bytes, size_t n, uint32_t counts[256]) {
  // Four tables, summed at the end: consecutive equal bytes do not wait on each other's count.
  uint32_t part[4][256] = {};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++part[0][bytes[i]];
    ++part[1][bytes[i + 1]];
    ++part[2][bytes[i + 2]];
    ++part[3][bytes[i + 3]];
  }
  for (; i < n; ++i) ++part[0][bytes[i]];
  for (size_t v = 0; v < 256; ++v) counts[v] += part[0][v] + part[1][v] + part[2][v] + part[3][v];
}

void BuildHistogram(const KLPixelBuffer& pixels, uint32_t counts[256]) {
  KL_ASSERT(pixels.bytesPerPixel == 1);
  std::fill(counts, counts + 256, 0u);
  // Counts per band, summed in band order (integer sums: any order gives the same counts).
  std::vector<std::array<uint32_t, 256>> bands(base::bandCount(pixels.height, minBandRows(pixels)));
  base::runBands(pixels.height, bands.size(), [&](size_t band, size_t first, size_t end) {
    std::array<uint32_t, 256>& own = bands[band];
    own.fill(0);
    for (size_t y = first; y < end; ++y) CountBytes(pixels.row(y), pixels.width, own.data());
  });
  for (const std::array<uint32_t, 256>& own : bands)
    for (size_t v = 0; v < 256; ++v) counts[v] += own[v];
}

namespace {

// Rows a and b swapped, each reversed on the way when `reverse`; a == b (the middle row) only
// reversed.
template <typename Pixel>
void reverseRowsInto(Pixel* a, Pixel* b, size_t width, bool reverse) {
  if (!reverse) {
    for (size_t x = 0; x < width; ++x) std::swap(a[x], b[x]);
    return;
  }
  if (a == b) {
    std::reverse(a, a + width);
    return;
  }
  for (size_t x = 0; x < width; ++x) std::swap(a[x], b[width - 1 - x]);
}

template <typename Pixel>
void flipAs(const KLPixelBuffer& pixels, bool horizontally, bool vertically) {
  auto rowAt = [&](size_t y) { return reinterpret_cast<Pixel*>(pixels.row(y)); };
  if (!vertically) {
    forEachRow(pixels, [&](size_t y) { std::reverse(rowAt(y), rowAt(y) + pixels.width); });
    return;
  }
  // Pairs of rows from the ends swapped (and reversed); an odd middle row only reversed.
  const size_t pairs = (pixels.height + 1) / 2;
  base::forEachBand(pairs, minBandRows(pixels) / 2 + 1, [&](size_t first, size_t end) {
    for (size_t y = first; y < end; ++y)
      reverseRowsInto(rowAt(y), rowAt(pixels.height - 1 - y), pixels.width, horizontally);
  });
}

}  // namespace

void FlipPixels(const KLPixelBuffer& pixels, bool horizontally, bool vertically) {
  KL_ASSERT(pixels.bytesPerPixel == 1 || pixels.bytesPerPixel == 4);
  if (!horizontally && !vertically) return;
  if (pixels.bytesPerPixel == 4)
    flipAs<KLPixel32>(pixels, horizontally, vertically);
  else
    flipAs<uint8_t>(pixels, horizontally, vertically);
}

namespace {

// Pixel by pixel: tiles of the destination small enough that the source rows they read stay in the
// cache. With a kernel: strips of its block's height across the whole width, the columns left at
// the right of each strip and the rows left at the bottom pixel by pixel.
template <typename Pixel>
void turnAs(const KLPixelBuffer& source, const KLPixelBuffer& destination, bool clockwise,
            const klpixels::TurnKernel& kernel) {
  constexpr size_t kTile = 32;
  const size_t w = destination.width, h = source.width;  // h: rows of the destination
  auto sourceAt = [&](size_t x, size_t y) { return reinterpret_cast<const Pixel*>(source.row(y)) + x; };
  auto turnPixels = [&](size_t x0, size_t x1, size_t y0, size_t y1) {
    for (size_t y = y0; y < y1; ++y) {
      Pixel* out = reinterpret_cast<Pixel*>(destination.row(y));
      if (clockwise) {  // along a destination row the source goes up column y
        for (size_t x = x0; x < x1; ++x) out[x] = *sourceAt(y, source.height - 1 - x);
      } else {  // down column w - 1 - y
        for (size_t x = x0; x < x1; ++x) out[x] = *sourceAt(source.width - 1 - y, x);
      }
    }
  };
  if (w == 0 || h == 0) return;
  if (kernel.turn) {
    const size_t block = kernel.block, blockW = w / block * block, strips = h / block;
    base::forEachBand(strips, minBandRows(destination) / block + 1, [&](size_t first, size_t end) {
      kernel.turn(source, destination, clockwise, 0, blockW, first * block, end * block);
      turnPixels(blockW, w, first * block, end * block);
    });
    turnPixels(0, w, strips * block, h);
    return;
  }
  base::forEachBand((h + kTile - 1) / kTile, 1, [&](size_t firstTile, size_t endTile) {
    for (size_t y0 = firstTile * kTile; y0 < std::min(h, endTile * kTile); y0 += kTile)
      for (size_t x0 = 0; x0 < w; x0 += kTile)
        turnPixels(x0, std::min(w, x0 + kTile), y0, std::min(h, y0 + kTile));
  });
}

}  // namespace

klpixels::TurnKernel klpixels::turnKernelFor(base::CpuLevel level) {
#if defined(__x86_64__) || defined(__i386__)
  return base::forCpuLevel<TurnKernel>(level, {1, nullptr}, {4, turnBlocksSse2}, {8, turnBlocksAvx2},
                                       {16, turnBlocksAvx512});
#else
  return base::forCpuLevel<TurnKernel>(level, {1, nullptr}, {1, nullptr}, {1, nullptr});
#endif
}

void TurnPixels(const KLPixelBuffer& source, const KLPixelBuffer& destination, bool clockwise) {
  KL_ASSERT(source.bytesPerPixel == destination.bytesPerPixel);
  KL_ASSERT(source.width == destination.height && source.height == destination.width);
  if (source.bytesPerPixel == 4)
    turnAs<KLPixel32>(source, destination, clockwise, klpixels::turnKernelFor(base::cpuLevel()));
  else if (source.bytesPerPixel == 1)
    turnAs<uint8_t>(source, destination, clockwise, {1, nullptr});
}
