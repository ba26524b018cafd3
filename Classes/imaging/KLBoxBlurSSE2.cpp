// The box blur kernels with SSE2, which every x86-64 processor runs: the loops of KLBoxBlurVector.h
// in 128-bit registers, 8 lanes of 16 bits at a time.
//
// Measured on a 12-megapixel photograph blurred with a box of 20 (klmobile-bench BM_BoxBlur32, bytes
// per second as a ratio to a memcpy of the same buffer, one busy two-core machine): portable 0.052,
// SSE2 0.211, AVX2 0.291. GCC leaves the portable kernel's loop of 32-bit running sums scalar.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Classes/imaging/KLBoxBlurKernels.h"

#if KL_BLUR_X86
#include "Classes/imaging/KLBoxBlurVector.h"

namespace klblur {
namespace {

struct Sse2 {
  using V = __m128i;
  using Count = __m128i;
  static inline V zero() { return _mm_setzero_si128(); }
  static inline V set16(short x) { return _mm_set1_epi16(x); }
  static inline Count shiftCount(uint32_t n) { return _mm_cvtsi32_si128(static_cast<int>(n)); }
  static inline V load(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const V*>(p)); }
  static inline V loadu(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static inline void store(uint8_t* p, V v) { _mm_store_si128(reinterpret_cast<V*>(p), v); }
  static inline void storeu(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
  static inline V add16(V a, V b) { return _mm_add_epi16(a, b); }
  static inline V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static inline V mullo16(V a, V b) { return _mm_mullo_epi16(a, b); }
  static inline V mulhiu16(V a, V b) { return _mm_mulhi_epu16(a, b); }
  static inline V shr1_16(V a) { return _mm_srli_epi16(a, 1); }
  static inline V shl16(V a, Count n) { return _mm_sll_epi16(a, n); }
  static inline V shr16(V a, Count n) { return _mm_srl_epi16(a, n); }
  static inline V widenLo(V v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
  static inline V widenHi(V v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
  static inline V narrow(V lo, V hi) { return _mm_packus_epi16(lo, hi); }
  static inline void loadWidened(const uint8_t* p, V out[2]) {
    const V v = loadu(p);
    out[0] = widenLo(v);
    out[1] = widenHi(v);
  }
  static inline V narrowInOrder(V lo, V hi) { return narrow(lo, hi); }
  static inline void transpose32(V rows[4]) { transpose4x32(rows); }
};

}  // namespace

const Kernels& sse2Kernels() {
  static const Kernels kernels{"sse2", gatherBlock<Sse2>, blurBlock<Sse2>, scatterBlock<Sse2>,
                               columnSums<Sse2>};
  return kernels;
}

}  // namespace klblur
#endif  // x86
