// The box blur kernels with SSE2, which every x86-64 processor runs: the AVX2 kernels' arithmetic
// (16-bit lanes, one per byte of a block step; the division by the 16-bit multiplier of Setup) in
// 128-bit registers, 16 lanes at a time.
//
// Measured on a 12-megapixel photograph blurred with a box of 20 (klmobile-bench BM_BoxBlur32, bytes
// per second as a ratio to a memcpy of the same buffer, one busy two-core machine): portable 0.052,
// SSE2 0.211, AVX2 0.291. GCC leaves the portable kernel's loop of 32-bit running sums scalar.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Classes/imaging/KLBoxBlurKernels.h"

#if KL_BLUR_X86
#include "Classes/imaging/KLBoxBlurTranspose.h"

namespace klblur {
namespace {

inline __m128i divideByTotal(__m128i T, __m128i magic, __m128i shift) {
  __m128i q = _mm_mulhi_epu16(T, magic);
  q = _mm_add_epi16(q, _mm_srli_epi16(_mm_sub_epi16(T, q), 1));
  return _mm_srl_epi16(q, shift);
}

// A block step is four registers; each register's 16 bytes widen to two registers of 16-bit sums.
template <bool kFullStep>
void blurSteps(const uint8_t* in, size_t n, const Setup& s, uint8_t* out, size_t outStride, size_t outBytes) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i leadWeight = _mm_set1_epi16(static_cast<short>(s.E));
  const __m128i trailWeight = _mm_set1_epi16(static_cast<short>(s.f - s.E));
  const __m128i magic = _mm_set1_epi16(static_cast<short>(s.magic));
  const __m128i fShift = _mm_cvtsi32_si128(static_cast<int>(s.fShift));
  const __m128i magicShift = _mm_cvtsi32_si128(static_cast<int>(s.magicShift));
  const size_t span = 2 * size_t{s.z} + 2;

  __m128i M[8];
  for (__m128i& m : M) m = zero;
  for (size_t i = 0; i < span; ++i) {
    for (int h = 0; h < 4; ++h) {
      const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(in + i * kBlockStepBytes + 16 * h));
      M[2 * h] = _mm_add_epi16(M[2 * h], _mm_unpacklo_epi8(v, zero));
      M[2 * h + 1] = _mm_add_epi16(M[2 * h + 1], _mm_unpackhi_epi8(v, zero));
    }
  }
  for (__m128i& m : M) m = _mm_sll_epi16(m, fShift);

  for (size_t x = 0; x < n; ++x) {
    const uint8_t* trail = in + x * kBlockStepBytes;
    const uint8_t* lead = trail + span * kBlockStepBytes;
    __m128i result[4];
    for (int h = 0; h < 4; ++h) {
      const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(trail + 16 * h));
      const __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(lead + 16 * h));
      const __m128i tLo = _mm_unpacklo_epi8(t, zero), tHi = _mm_unpackhi_epi8(t, zero);
      const __m128i lLo = _mm_unpacklo_epi8(l, zero), lHi = _mm_unpackhi_epi8(l, zero);
      __m128i& mLo = M[2 * h];
      __m128i& mHi = M[2 * h + 1];
      const __m128i TLo = _mm_sub_epi16(_mm_add_epi16(mLo, _mm_mullo_epi16(lLo, leadWeight)),
                                        _mm_mullo_epi16(tLo, trailWeight));
      const __m128i THi = _mm_sub_epi16(_mm_add_epi16(mHi, _mm_mullo_epi16(lHi, leadWeight)),
                                        _mm_mullo_epi16(tHi, trailWeight));
      mLo = _mm_add_epi16(mLo, _mm_sll_epi16(_mm_sub_epi16(lLo, tLo), fShift));
      mHi = _mm_add_epi16(mHi, _mm_sll_epi16(_mm_sub_epi16(lHi, tHi), fShift));
      result[h] =
          _mm_packus_epi16(divideByTotal(TLo, magic, magicShift), divideByTotal(THi, magic, magicShift));
    }
    uint8_t* o = out + x * outStride;
    if constexpr (kFullStep) {
      for (int h = 0; h < 4; ++h) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * h), result[h]);
    } else {
      alignas(16) uint8_t step[kBlockStepBytes];
      for (int h = 0; h < 4; ++h) _mm_store_si128(reinterpret_cast<__m128i*>(step + 16 * h), result[h]);
      std::memcpy(o, step, outBytes);
    }
  }
}

void blurSse2(const uint8_t* in, size_t n, const Setup& s, uint8_t* out, size_t outStride, size_t outBytes) {
  if (outBytes == kBlockStepBytes)
    blurSteps<true>(in, n, s, out, outStride, outBytes);
  else
    blurSteps<false>(in, n, s, out, outStride, outBytes);
}

// Tiles of 4 rows x 4 pixels (32-bit samples) or 16 rows x 16 bytes; what is left over at the ends
// of the rows and below the last whole tile goes sample by sample.
void gatherSse2(const uint8_t* source, size_t sourceStride, size_t n, size_t rows, unsigned sampleBytes,
                uint8_t* block, size_t pad) {
  const size_t tile = sampleBytes == 4 ? 4 : 16;  // rows per tile, and samples per load
  const size_t fullGroups = rows / tile;
  const size_t tiledSamples = n / tile * tile;
  uint8_t* const first = block + pad * kBlockStepBytes;
  for (size_t g = 0; g < fullGroups; ++g) {
    const uint8_t* src = source + g * tile * sourceStride;
    uint8_t* dst = first + g * tile * sampleBytes;
    for (size_t x = 0; x < tiledSamples; x += tile) {
      const uint8_t* at = src + x * sampleBytes;
      uint8_t* to = dst + x * kBlockStepBytes;
      __m128i a[16];
      for (size_t i = 0; i < tile; ++i)
        a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i * sourceStride));
      if (sampleBytes == 4)
        transpose4x32(a);
      else
        transpose16x8(a);
      for (size_t i = 0; i < tile; ++i)
        _mm_store_si128(reinterpret_cast<__m128i*>(to + i * kBlockStepBytes), a[i]);
    }
  }
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* row = source + r * sourceStride;
    uint8_t* lane = first + r * sampleBytes;
    const size_t from = r < fullGroups * tile ? tiledSamples : 0;
    for (size_t x = from; x < n; ++x)
      std::memcpy(lane + x * kBlockStepBytes, row + x * sampleBytes, sampleBytes);
  }
}

void scatterSse2(const uint8_t* block, size_t n, size_t rows, unsigned sampleBytes, uint8_t* dest,
                 size_t destStride) {
  const size_t tile = sampleBytes == 4 ? 4 : 16;
  const size_t fullGroups = rows / tile;
  const size_t tiledSamples = n / tile * tile;
  for (size_t g = 0; g < fullGroups; ++g) {
    const uint8_t* src = block + g * tile * sampleBytes;
    uint8_t* dst = dest + g * tile * destStride;
    for (size_t x = 0; x < tiledSamples; x += tile) {
      const uint8_t* from = src + x * kBlockStepBytes;
      uint8_t* to = dst + x * sampleBytes;
      __m128i a[16];
      for (size_t i = 0; i < tile; ++i)
        a[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(from + i * kBlockStepBytes));
      if (sampleBytes == 4)
        transpose4x32(a);
      else
        transpose16x8(a);
      for (size_t i = 0; i < tile; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * destStride), a[i]);
    }
  }
  for (size_t r = 0; r < rows; ++r) {
    uint8_t* row = dest + r * destStride;
    const uint8_t* lane = block + r * sampleBytes;
    const size_t from = r < fullGroups * tile ? tiledSamples : 0;
    for (size_t x = from; x < n; ++x)
      std::memcpy(row + x * sampleBytes, lane + x * kBlockStepBytes, sampleBytes);
  }
}

void columnSse2(const uint8_t* lead, const uint8_t* trail, uint16_t* sums, uint8_t* out, size_t bytes,
                const Setup& s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i leadWeight = _mm_set1_epi16(static_cast<short>(s.E));
  const __m128i trailWeight = _mm_set1_epi16(static_cast<short>(s.f - s.E));
  const __m128i magic = _mm_set1_epi16(static_cast<short>(s.magic));
  const __m128i fShift = _mm_cvtsi32_si128(static_cast<int>(s.fShift));
  const __m128i magicShift = _mm_cvtsi32_si128(static_cast<int>(s.magicShift));
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lead + i));
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(trail + i));
    const __m128i ls[2] = {_mm_unpacklo_epi8(l, zero), _mm_unpackhi_epi8(l, zero)};
    const __m128i ts[2] = {_mm_unpacklo_epi8(t, zero), _mm_unpackhi_epi8(t, zero)};
    __m128i q[2];
    for (int h = 0; h < 2; ++h) {
      __m128i* sum = reinterpret_cast<__m128i*>(sums + i + 8 * h);
      const __m128i M = _mm_loadu_si128(sum);
      const __m128i T = _mm_sub_epi16(_mm_add_epi16(M, _mm_mullo_epi16(ls[h], leadWeight)),
                                      _mm_mullo_epi16(ts[h], trailWeight));
      _mm_storeu_si128(sum, _mm_add_epi16(M, _mm_sll_epi16(_mm_sub_epi16(ls[h], ts[h]), fShift)));
      q[h] = divideByTotal(T, magic, magicShift);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(q[0], q[1]));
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

const Kernels& sse2Kernels() {
  static const Kernels kernels{"sse2", gatherSse2, blurSse2, scatterSse2, columnSse2};
  return kernels;
}

}  // namespace klblur
#endif  // x86
