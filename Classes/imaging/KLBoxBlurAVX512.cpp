// The box blur kernels with AVX-512 (BW): the loops of KLBoxBlurVector.h in 512-bit registers, 32
// lanes of 16 bits at a time. A block step (64 bytes) is one register, and the pixel tiles that gather
// and scatter turn over are 16 x 16, the 16 rows of a band of 32-bit samples at once.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Classes/imaging/KLBoxBlurKernels.h"

#if KL_BLUR_X86
#include "Classes/imaging/KLBoxBlurTranspose.h"

// From here to the end of the stretch, compiled for AVX-512 and only called at its level.
#include "Classes/imaging/KLAVX512TargetBegin.h"

// The loops' header inside on purpose, as in the AVX2 file; its own includes are above.
#include "Classes/imaging/KLBoxBlurVector.h"
#include "Classes/imaging/KLTransposeAVX512.h"

namespace klblur {
namespace {

// The unpacks and packus work within each 128-bit lane, as in AVX2: widenLo/widenHi and narrow undo
// each other; loadWidened and narrowInOrder keep the plain order.
struct Avx512 {
  using V = __m512i;
  using Count = __m128i;
  static inline V zero() { return _mm512_setzero_si512(); }
  static inline V set16(short x) { return _mm512_set1_epi16(x); }
  static inline Count shiftCount(uint32_t n) { return _mm_cvtsi32_si128(static_cast<int>(n)); }
  static inline V load(const uint8_t* p) { return _mm512_load_si512(p); }
  static inline V loadu(const uint8_t* p) { return _mm512_loadu_si512(p); }
  static inline void store(uint8_t* p, V v) { _mm512_store_si512(p, v); }
  static inline void storeu(uint8_t* p, V v) { _mm512_storeu_si512(p, v); }
  static inline V add16(V a, V b) { return _mm512_add_epi16(a, b); }
  static inline V sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
  static inline V mullo16(V a, V b) { return _mm512_mullo_epi16(a, b); }
  static inline V mulhiu16(V a, V b) { return _mm512_mulhi_epu16(a, b); }
  static inline V shr1_16(V a) { return _mm512_srli_epi16(a, 1); }
  static inline V shl16(V a, Count n) { return _mm512_sll_epi16(a, n); }
  static inline V shr16(V a, Count n) { return _mm512_srl_epi16(a, n); }
  static inline V widenLo(V v) { return _mm512_unpacklo_epi8(v, _mm512_setzero_si512()); }
  static inline V widenHi(V v) { return _mm512_unpackhi_epi8(v, _mm512_setzero_si512()); }
  static inline V narrow(V lo, V hi) { return _mm512_packus_epi16(lo, hi); }
  static inline void loadWidened(const uint8_t* p, V out[2]) {
    out[0] = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    out[1] = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
  }
  // packus puts 8 bytes of lo, then 8 of hi, in each 128-bit lane; the permute puts the quarters of
  // lo first, then those of hi.
  static inline V narrowInOrder(V lo, V hi) {
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), narrow(lo, hi));
  }
  static inline void transpose32(V rows[16]) { transpose16x32(rows); }
};

}  // namespace
}  // namespace klblur

#include "Classes/imaging/KLAVX512TargetEnd.h"

namespace klblur {

const Kernels& avx512Kernels() {
  static const Kernels kernels{"avx512", gatherBlock<Avx512>, blurBlock<Avx512>, scatterBlock<Avx512>,
                               columnSums<Avx512>};
  return kernels;
}

}  // namespace klblur
#endif  // x86
