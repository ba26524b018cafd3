// The box blur kernels with AVX2: the loops of KLBoxBlurVector.h in 256-bit registers, 16 lanes of
// 16 bits at a time.
//
// Every sum fits 16 bits (a running sum is at most 256 taps of weight f <= 256 / 256, times 255),
// so the arithmetic of the portable kernel runs unchanged in 16-bit lanes; the division by the
// total weight uses the 16-bit multiplier of Setup, which gives the same quotient.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Classes/imaging/KLBoxBlurKernels.h"

#if KL_BLUR_X86
#include "Classes/imaging/KLBoxBlurTranspose.h"
// Everything between here and the matching pop is compiled for AVX2 and only called at the AVX2
// level (see kernelsFor). The loops' header is included inside on purpose, and everything it
// includes is included above, outside: any other header's inline functions would be compiled for
// AVX2 too.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "Classes/imaging/KLBoxBlurVector.h"
#include "Classes/imaging/KLTransposeAVX2.h"

namespace klblur {
namespace {

// The unpacks and packus of AVX2 work within each 128-bit half: widenLo/widenHi and narrow split and
// join each half alike, so they undo each other; loadWidened and narrowInOrder keep the plain order.
struct Avx2 {
  using V = __m256i;
  using Count = __m128i;
  static inline V zero() { return _mm256_setzero_si256(); }
  static inline V set16(short x) { return _mm256_set1_epi16(x); }
  static inline Count shiftCount(uint32_t n) { return _mm_cvtsi32_si128(static_cast<int>(n)); }
  static inline V load(const uint8_t* p) { return _mm256_load_si256(reinterpret_cast<const V*>(p)); }
  static inline V loadu(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
  static inline void store(uint8_t* p, V v) { _mm256_store_si256(reinterpret_cast<V*>(p), v); }
  static inline void storeu(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
  static inline V add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static inline V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static inline V mullo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
  static inline V mulhiu16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
  static inline V shr1_16(V a) { return _mm256_srli_epi16(a, 1); }
  static inline V shl16(V a, Count n) { return _mm256_sll_epi16(a, n); }
  static inline V shr16(V a, Count n) { return _mm256_srl_epi16(a, n); }
  static inline V widenLo(V v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
  static inline V widenHi(V v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
  static inline V narrow(V lo, V hi) { return _mm256_packus_epi16(lo, hi); }
  static inline void loadWidened(const uint8_t* p, V out[2]) {
    out[0] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    out[1] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
  }
  // packus interleaves the 128-bit halves of its inputs; the permute puts them back in order
  static inline V narrowInOrder(V lo, V hi) { return _mm256_permute4x64_epi64(narrow(lo, hi), 0xD8); }
  static inline void transpose32(V rows[8]) { transpose8x32(rows); }
};

}  // namespace
}  // namespace klblur

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace klblur {

const Kernels& avx2Kernels() {
  static const Kernels kernels{"avx2", gatherBlock<Avx2>, blurBlock<Avx2>, scatterBlock<Avx2>,
                               columnSums<Avx2>};
  return kernels;
}

}  // namespace klblur
#endif  // x86
