// The box blur kernels with AVX2: 16-bit lanes, one per byte of a block step, 32 at a time.
//
// Every sum fits 16 bits (a running sum is at most 256 taps of weight f <= 256 / 256, times 255),
// so the arithmetic of the portable kernel runs unchanged in 16-bit lanes; the division by the
// total weight uses the 16-bit multiplier of Setup, which gives the same quotient.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Classes/imaging/KLBoxBlurKernels.h"

#if KL_BLUR_X86
#include "Classes/imaging/KLBoxBlurTranspose.h"
// Everything between here and the matching pop is compiled for AVX2 and only called at the AVX2
// level (see kernelsFor); no header may be included inside (its inline functions would be).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace klblur {
namespace {

inline __m256i divideByTotal(__m256i T, __m256i magic, __m128i shift) {
  __m256i q = _mm256_mulhi_epu16(T, magic);
  q = _mm256_add_epi16(q, _mm256_srli_epi16(_mm256_sub_epi16(T, q), 1));
  return _mm256_srl_epi16(q, shift);
}

template <bool kFullStep>
void blurSteps(const uint8_t* in, size_t n, const Setup& s, uint8_t* out, size_t outStride, size_t outBytes) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i leadWeight = _mm256_set1_epi16(static_cast<short>(s.E));
  const __m256i trailWeight = _mm256_set1_epi16(static_cast<short>(s.f - s.E));
  const __m256i magic = _mm256_set1_epi16(static_cast<short>(s.magic));
  const __m128i fShift = _mm_cvtsi32_si128(static_cast<int>(s.fShift));
  const __m128i magicShift = _mm_cvtsi32_si128(static_cast<int>(s.magicShift));
  const size_t span = 2 * size_t{s.z} + 2;

  __m256i M[4] = {zero, zero, zero, zero};
  for (size_t i = 0; i < span; ++i) {
    for (int h = 0; h < 2; ++h) {
      const __m256i v =
          _mm256_load_si256(reinterpret_cast<const __m256i*>(in + i * kBlockStepBytes + 32 * h));
      M[2 * h] = _mm256_add_epi16(M[2 * h], _mm256_unpacklo_epi8(v, zero));
      M[2 * h + 1] = _mm256_add_epi16(M[2 * h + 1], _mm256_unpackhi_epi8(v, zero));
    }
  }
  for (__m256i& m : M) m = _mm256_sll_epi16(m, fShift);

  for (size_t x = 0; x < n; ++x) {
    const uint8_t* trail = in + x * kBlockStepBytes;
    const uint8_t* lead = trail + span * kBlockStepBytes;
    __m256i result[2];
    for (int h = 0; h < 2; ++h) {
      const __m256i t = _mm256_load_si256(reinterpret_cast<const __m256i*>(trail + 32 * h));
      const __m256i l = _mm256_load_si256(reinterpret_cast<const __m256i*>(lead + 32 * h));
      const __m256i tLo = _mm256_unpacklo_epi8(t, zero), tHi = _mm256_unpackhi_epi8(t, zero);
      const __m256i lLo = _mm256_unpacklo_epi8(l, zero), lHi = _mm256_unpackhi_epi8(l, zero);
      __m256i& mLo = M[2 * h];
      __m256i& mHi = M[2 * h + 1];
      const __m256i TLo = _mm256_sub_epi16(_mm256_add_epi16(mLo, _mm256_mullo_epi16(lLo, leadWeight)),
                                           _mm256_mullo_epi16(tLo, trailWeight));
      const __m256i THi = _mm256_sub_epi16(_mm256_add_epi16(mHi, _mm256_mullo_epi16(lHi, leadWeight)),
                                           _mm256_mullo_epi16(tHi, trailWeight));
      mLo = _mm256_add_epi16(mLo, _mm256_sll_epi16(_mm256_sub_epi16(lLo, tLo), fShift));
      mHi = _mm256_add_epi16(mHi, _mm256_sll_epi16(_mm256_sub_epi16(lHi, tHi), fShift));
      // unpacklo/hi split each 128-bit half; packus joins them back in the original byte order
      result[h] =
          _mm256_packus_epi16(divideByTotal(TLo, magic, magicShift), divideByTotal(THi, magic, magicShift));
    }
    uint8_t* o = out + x * outStride;
    if constexpr (kFullStep) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), result[0]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), result[1]);
    } else {
      alignas(32) uint8_t step[kBlockStepBytes];
      _mm256_store_si256(reinterpret_cast<__m256i*>(step), result[0]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(step + 32), result[1]);
      std::memcpy(o, step, outBytes);
    }
  }
}

void blurAvx2(const uint8_t* in, size_t n, const Setup& s, uint8_t* out, size_t outStride, size_t outBytes) {
  if (outBytes == kBlockStepBytes)
    blurSteps<true>(in, n, s, out, outStride, outBytes);
  else
    blurSteps<false>(in, n, s, out, outStride, outBytes);
}

// 8 rows x 8 pixels of 32 bits -> 8 columns of 8 pixels.
inline void transpose8x32(__m256i r[8]) {
  __m256i t[8], u[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
  }
  for (int i = 0; i < 2; ++i) {
    u[4 * i + 0] = _mm256_unpacklo_epi64(t[4 * i + 0], t[4 * i + 2]);
    u[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i + 0], t[4 * i + 2]);
    u[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
    u[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

void gatherAvx2(const uint8_t* source, size_t sourceStride, size_t n, size_t rows, unsigned sampleBytes,
                uint8_t* block, size_t pad) {
  const size_t groupRows = sampleBytes == 4 ? 8 : 16;
  const size_t chunk = sampleBytes == 4 ? 8 : 16;  // samples per load
  const size_t fullGroups = rows / groupRows;
  const size_t chunkedSamples = n / chunk * chunk;
  uint8_t* const first = block + pad * kBlockStepBytes;
  for (size_t g = 0; g < fullGroups; ++g) {
    const uint8_t* src = source + g * groupRows * sourceStride;
    uint8_t* dst = first + g * groupRows * sampleBytes;
    for (size_t x = 0; x < chunkedSamples; x += chunk) {
      const uint8_t* at = src + x * sampleBytes;
      uint8_t* to = dst + x * kBlockStepBytes;
      if (sampleBytes == 4) {
        __m256i r[8];
        for (int i = 0; i < 8; ++i)
          r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i * sourceStride));
        transpose8x32(r);
        for (int i = 0; i < 8; ++i)
          _mm256_store_si256(reinterpret_cast<__m256i*>(to + i * kBlockStepBytes), r[i]);
      } else {
        __m128i a[16];
        for (int i = 0; i < 16; ++i)
          a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i * sourceStride));
        transpose16x8(a);
        for (int i = 0; i < 16; ++i)
          _mm_store_si128(reinterpret_cast<__m128i*>(to + i * kBlockStepBytes), a[i]);
      }
    }
  }
  // The samples past the last whole chunk, and the rows past the last whole group.
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* row = source + r * sourceStride;
    uint8_t* lane = first + r * sampleBytes;
    const size_t from = r < fullGroups * groupRows ? chunkedSamples : 0;
    for (size_t x = from; x < n; ++x)
      std::memcpy(lane + x * kBlockStepBytes, row + x * sampleBytes, sampleBytes);
  }
}

void scatterAvx2(const uint8_t* block, size_t n, size_t rows, unsigned sampleBytes, uint8_t* dest,
                 size_t destStride) {
  const size_t groupRows = sampleBytes == 4 ? 8 : 16;
  const size_t chunk = sampleBytes == 4 ? 8 : 16;
  const size_t fullGroups = rows / groupRows;
  const size_t chunkedSamples = n / chunk * chunk;
  for (size_t g = 0; g < fullGroups; ++g) {
    const uint8_t* src = block + g * groupRows * sampleBytes;
    uint8_t* dst = dest + g * groupRows * destStride;
    for (size_t x = 0; x < chunkedSamples; x += chunk) {
      const uint8_t* from = src + x * kBlockStepBytes;
      uint8_t* to = dst + x * sampleBytes;
      if (sampleBytes == 4) {
        __m256i r[8];
        for (int i = 0; i < 8; ++i)
          r[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(from + i * kBlockStepBytes));
        transpose8x32(r);
        for (int i = 0; i < 8; ++i)
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i * destStride), r[i]);
      } else {
        __m128i a[16];
        for (int i = 0; i < 16; ++i)
          a[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(from + i * kBlockStepBytes));
        transpose16x8(a);
        for (int i = 0; i < 16; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * destStride), a[i]);
      }
    }
  }
  for (size_t r = 0; r < rows; ++r) {
    uint8_t* row = dest + r * destStride;
    const uint8_t* lane = block + r * sampleBytes;
    const size_t from = r < fullGroups * groupRows ? chunkedSamples : 0;
    for (size_t x = from; x < n; ++x)
      std::memcpy(row + x * sampleBytes, lane + x * kBlockStepBytes, sampleBytes);
  }
}

void columnAvx2(const uint8_t* lead, const uint8_t* trail, uint16_t* sums, uint8_t* out, size_t bytes,
                const Setup& s) {
  const __m256i leadWeight = _mm256_set1_epi16(static_cast<short>(s.E));
  const __m256i trailWeight = _mm256_set1_epi16(static_cast<short>(s.f - s.E));
  const __m256i magic = _mm256_set1_epi16(static_cast<short>(s.magic));
  const __m128i fShift = _mm_cvtsi32_si128(static_cast<int>(s.fShift));
  const __m128i magicShift = _mm_cvtsi32_si128(static_cast<int>(s.magicShift));
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    __m256i q[2];
    for (int h = 0; h < 2; ++h) {
      const size_t at = i + 16 * h;
      const __m256i l = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lead + at)));
      const __m256i t = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(trail + at)));
      __m256i* sum = reinterpret_cast<__m256i*>(sums + at);
      const __m256i M = _mm256_loadu_si256(sum);
      const __m256i T = _mm256_sub_epi16(_mm256_add_epi16(M, _mm256_mullo_epi16(l, leadWeight)),
                                         _mm256_mullo_epi16(t, trailWeight));
      _mm256_storeu_si256(sum, _mm256_add_epi16(M, _mm256_sll_epi16(_mm256_sub_epi16(l, t), fShift)));
      q[h] = divideByTotal(T, magic, magicShift);
    }
    // packus interleaves the 128-bit halves of its inputs; the permute puts them back in order
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(q[0], q[1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
  const uint32_t trailScalar = s.f - s.E;
  for (; i < bytes; ++i) {
    const uint32_t M = sums[i];
    const uint32_t T = M + s.E * lead[i] - trailScalar * trail[i];
    out[i] = static_cast<uint8_t>(magicDivide(T, s));
    sums[i] = static_cast<uint16_t>(M + s.f * (static_cast<uint32_t>(lead[i]) - trail[i]));
  }
}

}  // namespace
}  // namespace klblur

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace klblur {

const Kernels& avx2Kernels() {
  static const Kernels kernels{"avx2", gatherAvx2, blurAvx2, scatterAvx2, columnAvx2};
  return kernels;
}

}  // namespace klblur
#endif  // x86
