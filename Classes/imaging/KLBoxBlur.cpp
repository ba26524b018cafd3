/*
 * Blurs rows of 1-byte or 4-byte samples with a box of fractional width, over one or more passes,
 * in fixed-point integer arithmetic. makeSetup turns a width into the constants every kernel
 * shares. blurPass gathers a band of rows into an interleaved block, one byte lane per row byte,
 * and pads both ends with the edge samples. It then runs the running-sum kernel once per pass and
 * writes the last pass to the destination transposed. A portable kernel set is always there; x86
 * builds add sets per CPU level, chosen at run time.
 */
#include "Classes/imaging/KLBoxBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Classes/imaging/KLBoxBlurKernels.h"
#include "Platform/base/Assert.h"

namespace klblur {

std::optional<Setup> makeSetup(double boxWidth, size_t samplesPerRow, unsigned sampleBytes) {
  double u = boxWidth;
  // Capped at 255 and at half the row: on a 10-sample row a width of 8 becomes 5. Width at most 1
  // means no blur.
  if (u > 255.0) u = 255.0;
  const double half = static_cast<double>(static_cast<uint32_t>(samplesPerRow)) * 0.5;
  if (u > half) u = half;
  if (!(u > 1.0)) return std::nullopt;  // also a NaN width

  // f = 2^(8 - k) (one byte per sample) or 2^(7 - k) (four), k the smallest of 1..7 with u < 2^k.
  const int fractionBits = sampleBytes == 1 ? 8 : 7;
  Setup s;
  s.fShift = 0;
  // Example: u = 4.5 with one byte per sample: k = 3 is the first with 4.5 < 8, so fShift 5 and f
  // = 32.
  for (int k = 1; k <= 7; ++k) {
    if (u < static_cast<double>(1 << k)) {
      s.fShift = static_cast<uint32_t>(fractionBits - k);
      break;
    }
  }
  s.f = 1u << s.fShift;
  // Continuing u = 4.5: R = 1.75, z = 1, E = trunc(56 - 32) = 24, F = 32*3 + 48 = 144.
  const double R = u * 0.5 - 0.5;
  s.z = static_cast<uint32_t>(R);
  s.E = static_cast<uint32_t>(std::trunc(R * s.f - static_cast<double>(s.z) * s.f));
  s.F = s.f * (2 * s.z + 1) + 2 * s.E;
  // F is the box's whole weight, f per inner sample plus E at each end. K rounds 2^24 / F up, so
  // (K T) >> 24 divides by F and an all-255 box still comes back as 255.
  s.K = (1u << 24) / s.F + 1;

  // With f >= 2 below u = 128 and z >= 63 above it, F is never 1; the 16-bit division needs F >= 2.
  KL_ASSERT(s.F >= 2 && s.F <= 255);
  // magicShift becomes ceil(log2 F) and m = ceil(2^(16+shift) / F), which lies in [65536, 131072),
  // so only its low 16 bits are kept. For F = 144: shift 8, m = 116509, magic 50973, stored shift
  // 7.
  s.magicShift = 0;
  while ((1u << s.magicShift) < s.F) ++s.magicShift;
  const uint32_t m = static_cast<uint32_t>(((uint64_t{1} << (16 + s.magicShift)) + s.F - 1) / s.F);
  s.magic = static_cast<uint16_t>(m - 65536);
  s.magicShift -= 1;
  return s;
}

namespace {

void gatherPortable(const uint8_t* source, size_t sourceStride, size_t n, size_t rows, unsigned sampleBytes,
                    uint8_t* block, size_t pad) {
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* row = source + r * sourceStride;
    uint8_t* lane = block + pad * kBlockStepBytes + r * sampleBytes;
    if (sampleBytes == 4) {
      for (size_t x = 0; x < n; ++x) std::memcpy(lane + x * kBlockStepBytes, row + x * 4, 4);
    } else {
      for (size_t x = 0; x < n; ++x) lane[x * kBlockStepBytes] = row[x];
    }
  }
}

// The running sum of the definition, one accumulator per byte lane:
//   M = f (c(x - z - 1) + ... + c(x + z)), T = M + E c(x + z + 1) - (f - E) c(x - z - 1),
//   output = (K T) >> 24, then M += f (c(x + z + 1) - c(x - z - 1)).
void blurPortable(const uint8_t* in, size_t n, const Setup& s, uint8_t* out, size_t outStride,
                  size_t outBytes) {
  // M sums samples x - z - 1 to x + z; with z + 1 pad steps in front, trail is block step x and
  // lead is step x + span.
  const size_t span = 2 * size_t{s.z} + 2;
  uint32_t M[kBlockStepBytes];
  for (size_t j = 0; j < outBytes; ++j) {
    uint32_t sum = 0;
    for (size_t i = 0; i < span; ++i) sum += in[i * kBlockStepBytes + j];
    M[j] = sum * s.f;
  }
  const uint32_t trailWeight = s.f - s.E;
  for (size_t x = 0; x < n; ++x) {
    const uint8_t* trail = in + x * kBlockStepBytes;
    const uint8_t* lead = trail + span * kBlockStepBytes;
    uint8_t* o = out + x * outStride;
    for (size_t j = 0; j < outBytes; ++j) {
      // M holds f times the trailing sample, at least the (f - E) times taken off, so T does not
      // go below zero.
      const uint32_t T = M[j] + s.E * lead[j] - trailWeight * trail[j];
      o[j] = static_cast<uint8_t>((s.K * T) >> 24);
      M[j] += s.f * (static_cast<uint32_t>(lead[j]) - trail[j]);
    }
  }
}

void scatterPortable(const uint8_t* block, size_t n, size_t rows, unsigned sampleBytes, uint8_t* dest,
                     size_t destStride) {
  for (size_t r = 0; r < rows; ++r) {
    uint8_t* row = dest + r * destStride;
    const uint8_t* lane = block + r * sampleBytes;
    if (sampleBytes == 4) {
      for (size_t x = 0; x < n; ++x) std::memcpy(row + x * 4, lane + x * kBlockStepBytes, 4);
    } else {
      for (size_t x = 0; x < n; ++x) row[x] = lane[x * kBlockStepBytes];
    }
  }
}

void columnPortable(const uint8_t* lead, const uint8_t* trail, uint16_t* sums, uint8_t* out, size_t bytes,
                    const Setup& s) {
  const uint32_t trailWeight = s.f - s.E;
  for (size_t i = 0; i < bytes; ++i) {
    // The step of blurPortable, run down a column: each byte keeps its own running sum in sums.
    const uint32_t M = sums[i];
    const uint32_t T = M + s.E * lead[i] - trailWeight * trail[i];
    out[i] = static_cast<uint8_t>((s.K * T) >> 24);
    sums[i] = static_cast<uint16_t>(M + s.f * (static_cast<uint32_t>(lead[i]) - trail[i]));
  }
}

const Kernels kPortable{"portable", gatherPortable, blurPortable, scatterPortable, columnPortable};

}  // namespace

AlignedBuffer allocateAligned(size_t bytes) {
  // Rounded up to whole block steps for aligned_alloc; a request of zero still gets one step.
  const size_t rounded = (bytes + kBlockStepBytes - 1) / kBlockStepBytes * kBlockStepBytes;
  return AlignedBuffer(
      static_cast<uint8_t*>(std::aligned_alloc(kBlockStepBytes, rounded == 0 ? kBlockStepBytes : rounded)));
}

const Kernels& portableKernels() { return kPortable; }

const Kernels& kernelsFor(base::CpuLevel level) {
#if KL_BLUR_X86
  return *base::forCpuLevel(level, &kPortable, &sse2Kernels(), &avx2Kernels(), &avx512Kernels());
#else
  // Without x86 kernels, every CPU level maps to the portable set.
  return *base::forCpuLevel(level, &kPortable, &kPortable, &kPortable);
#endif
}

const Kernels& selectedKernels() { return kernelsFor(base::cpuLevel()); }

bool blurPass(const Kernels& kernels, const uint8_t* source, size_t sourceStride, uint8_t* destination,
              size_t destinationStride, size_t samplesPerRow, size_t rows, double boxWidth, unsigned passes,
              unsigned sampleBytes) {
  const size_t n = samplesPerRow;
  // Nothing to blur: success, destination untouched.
  if (n == 0 || rows == 0) return true;
  const std::optional<Setup> setup = makeSetup(boxWidth, n, sampleBytes);
  // With no setup the band is copied straight out, so no padding is needed.
  const size_t pad = setup ? size_t{setup->z} + 1 : 0;
  const size_t steps = n + 2 * pad;
  // False when the bytes for two blocks would overflow size_t.
  if (steps > SIZE_MAX / kBlockStepBytes / 2) return false;
  const size_t blockBytes = steps * kBlockStepBytes;
  // A second block holds intermediate passes only; a single pass writes straight to the
  // destination.
  const bool twoBlocks = setup && passes > 1;
  const size_t bytes = blockBytes * (twoBlocks ? 2 : 1);
  AlignedBuffer memory = allocateAligned(bytes);
  if (!memory) return false;
  std::memset(memory.get(), 0, bytes);  // lanes beyond the last band's rows are computed, never stored

  uint8_t* const first = memory.get();
  uint8_t* const second = twoBlocks ? first + blockBytes : nullptr;
  auto padEnds = [&](uint8_t* block) {
    for (size_t i = 0; i < pad; ++i) {
      // Every lane's first and last samples are repeated into the pads, so the box clamps at the
      // row's ends.
      std::memcpy(block + i * kBlockStepBytes, block + pad * kBlockStepBytes, kBlockStepBytes);
      std::memcpy(block + (pad + n + i) * kBlockStepBytes, block + (pad + n - 1) * kBlockStepBytes,
                  kBlockStepBytes);
    }
  };

  // A band is as many rows as fit side by side in one block step, so a quarter as many with 4-byte
  // samples.
  const size_t bandRows = kBlockStepBytes / sampleBytes;
  for (size_t r0 = 0; r0 < rows; r0 += bandRows) {
    const size_t bandHeight = std::min(bandRows, rows - r0);
    const size_t outBytes = bandHeight * sampleBytes;
    // Source rows become byte lanes, and output sample x goes to x * destinationStride, so the
    // destination holds the result transposed.
    uint8_t* out = destination + r0 * sampleBytes;
    kernels.gather(source + r0 * sourceStride, sourceStride, n, bandHeight, sampleBytes, first, pad);
    if (!setup) {
      for (size_t x = 0; x < n; ++x)
        std::memcpy(out + x * destinationStride, first + x * kBlockStepBytes, outBytes);
      continue;
    }
    padEnds(first);
    uint8_t* in = first;
    uint8_t* spare = second;
    for (unsigned p = 1; p < passes; ++p) {
      // Intermediate passes fill the spare block after its pad with all lanes, keeping every lane
      // in step for the next pass.
      kernels.blur(in, n, *setup, spare + pad * kBlockStepBytes, kBlockStepBytes, kBlockStepBytes);
      padEnds(spare);
      std::swap(in, spare);
    }
    // The last pass stores only outBytes per step, the rows this band really has.
    kernels.blur(in, n, *setup, out, destinationStride, outBytes);
  }
  return true;
}

}  // namespace klblur

bool BoxBlurPass8(const uint8_t* source, size_t sourceStride, uint8_t* destination, size_t destinationStride,
                  size_t samplesPerRow, size_t rows, double boxWidth, unsigned passes) {
  // Both entry points use the kernel set chosen for the running CPU; only the sample size differs.
  return klblur::blurPass(klblur::selectedKernels(), source, sourceStride, destination, destinationStride,
                          samplesPerRow, rows, boxWidth, passes, 1);
}

bool BoxBlurPass32(const uint8_t* source, size_t sourceStride, uint8_t* destination, size_t destinationStride,
                   size_t samplesPerRow, size_t rows, double boxWidth, unsigned passes) {
  return klblur::blurPass(klblur::selectedKernels(), source, sourceStride, destination, destinationStride,
                          samplesPerRow, rows, boxWidth, passes, 4);
}
