#pragma once

// The inner workings of the box blur, shared by its portable and SIMD implementations.
//
// Along rows, a band of rows is handled at a time. The band is first gathered into a column-major
// block: step i of the block holds sample (i - z - 1) of every row of the band (clamped to the row's
// ends), kBlockStepBytes bytes per step, so that one running sum per byte lane blurs all rows of the
// band at once. The transposing passes store each output step into an output row; the 2-D blur
// scatters the blurred block back into rows instead.
//
// Down columns no transposing is needed: one running sum per byte of a row walks down the rows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/base/CpuFeatures.h"
#include "Platform/base/UniqueCPtr.h"

namespace klblur {

// Bytes of one block step: 64 rows of 8-bit samples or 16 rows of 32-bit samples, one cache line.
constexpr size_t kBlockStepBytes = 64;

// The fixed-point constants of a pass, derived once from the box width.
struct Setup {
  uint32_t z = 0;  // whole half-width: 2z + 1 taps of weight f
  uint32_t f = 1;  // weight of a whole tap, a power of two
  uint32_t fShift = 0;
  uint32_t E = 0;  // weight of each of the two fractional edge taps
  uint32_t F = 1;  // total weight f (2z + 1) + 2E, at most 255
  uint32_t K = 0;  // floor(2^24 / F) + 1: output = (K T) >> 24, which equals floor(T / F)
  // The same division with 16-bit operations: q = mulhi(T, magic); q = (q + ((T - q) >> 1)) >> shift.
  uint16_t magic = 0;
  uint32_t magicShift = 0;
};

// The constants for a box of boxWidth over rows of samplesPerRow samples, sampleBytes 1 or 4;
// nullopt when the width (limited to 255 and to half the row) is at most 1: the pass is a copy.
std::optional<Setup> makeSetup(double boxWidth, size_t samplesPerRow, unsigned sampleBytes);

// floor(T / F) the way the SIMD kernels compute it.
inline uint32_t magicDivide(uint32_t T, const Setup& s) {
  uint32_t q = (T * s.magic) >> 16;
  return (q + ((T - q) >> 1)) >> s.magicShift;
}

// Copies `rows` rows (at most kBlockStepBytes / sampleBytes) of n samples into block steps
// pad .. pad + n - 1; bytes of lanes beyond `rows` are left as they are.
using GatherFn = void (*)(const uint8_t* source, size_t sourceStride, size_t n, size_t rows,
                          unsigned sampleBytes, uint8_t* block, size_t pad);
// Blurs the padded block `in` (n + 2z + 2 steps) into n steps written at out + x * outStride; only the
// first outBytes bytes of each step are written.
using BlurFn = void (*)(const uint8_t* in, size_t n, const Setup& setup, uint8_t* out, size_t outStride,
                        size_t outBytes);

// Copies block steps 0 .. n - 1 back into `rows` rows of n samples at dest (the inverse of gather).
using ScatterFn = void (*)(const uint8_t* block, size_t n, size_t rows, unsigned sampleBytes, uint8_t* dest,
                           size_t destStride);
// One output row of the running sums down columns, for `bytes` byte lanes: out = T / F with
// T = M + E lead - (f - E) trail, then M += f (lead - trail); M are the 16-bit sums.
using ColumnFn = void (*)(const uint8_t* lead, const uint8_t* trail, uint16_t* sums, uint8_t* out,
                          size_t bytes, const Setup& setup);

struct Kernels {
  const char* name;
  GatherFn gather;
  BlurFn blur;
  ScatterFn scatter;
  ColumnFn column;
};

const Kernels& portableKernels();
#if defined(__x86_64__) || defined(__i386__)
#define KL_BLUR_X86 1
// The vector kernels; reach them through kernelsFor, which checks that the processor runs them.
const Kernels& sse2Kernels();
const Kernels& avx2Kernels();
const Kernels& avx512Kernels();
#endif
// The kernels of one level, which the processor must run (level <= base::cpuSupportedLevel()).
const Kernels& kernelsFor(base::CpuLevel level);
// The kernels of base::cpuLevel(), used by BoxBlurPass8/32 and ApplyBoxBlur.
const Kernels& selectedKernels();

using AlignedBuffer = base::UniqueCPtr<uint8_t, std::free>;
// Uninitialised memory aligned to kBlockStepBytes; null when there is none.
AlignedBuffer allocateAligned(size_t bytes);

// A pass with the given kernels (the public passes call this with selectedKernels()).
bool blurPass(const Kernels& kernels, const uint8_t* source, size_t sourceStride, uint8_t* destination,
              size_t destinationStride, size_t samplesPerRow, size_t rows, double boxWidth, unsigned passes,
              unsigned sampleBytes);

// The separable 2-D blur of width boxWidth: every row of source blurred, then every column of the
// result, written to destination (which may be source itself). The same result as the two
// transposing passes, streamed through a ring of rows instead of a whole-picture scratch buffer.
// False, with nothing written, when working memory cannot be allocated.
bool blurImage(const Kernels& kernels, const uint8_t* source, size_t sourceStride, uint8_t* destination,
               size_t destinationStride, size_t width, size_t height, unsigned sampleBytes, double boxWidth);
// The same in `bands` bands of output rows (1 .. height), run on base::runBands' threads; blurImage
// chooses the count with bandsFor. Every count gives the same bytes.
bool blurImageInBands(const Kernels& kernels, const uint8_t* source, size_t sourceStride,
                      uint8_t* destination, size_t destinationStride, size_t width, size_t height,
                      unsigned sampleBytes, double boxWidth, size_t bands);
// The band count blurImage uses on the shared threads.
size_t bandsFor(double boxWidth, size_t height, unsigned sampleBytes);

// The same blur handed row by row to sink(y, row) (rowBytes bytes) instead of written out: every row
// once, from any of the threads. The sink may overwrite row y of the source (and no other row): rows
// that other bands still read are handed over after every band is done, on the calling thread. False,
// with the sink never called, when working memory cannot be allocated.
using RowSink = std::function<void(size_t y, const uint8_t* row)>;
bool blurImageIntoSink(const Kernels& kernels, const uint8_t* source, size_t sourceStride, size_t width,
                       size_t height, unsigned sampleBytes, double boxWidth, const RowSink& sink,
                       size_t bands);

}  // namespace klblur
