#include <cstdint>
#include <cstring>

#include "Classes/imaging/KLColorMatrix.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace klpixels {

void applyColorMatrixSse2(const KLPixelBuffer& pixels, const double m[20]) {
  // Lane k of column c holds the factor of input c for output k: red and green in one register,
  // blue and alpha in the other.
  __m128d redGreen[5], blueAlpha[5];
  for (int c = 0; c < 5; ++c) {
    redGreen[c] = _mm_setr_pd(m[c], m[5 + c]);
    blueAlpha[c] = _mm_setr_pd(m[10 + c], m[15 + c]);
  }
  const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(255.0);
  // Adding and removing 1.5 x 2^52 leaves no fraction bits: round to nearest, ties to even.
  const __m128d rounder = _mm_set1_pd(6755399441055744.0);
  auto toBytes = [&](__m128d sum) {
    sum = _mm_sub_pd(_mm_add_pd(sum, rounder), rounder);
    sum = _mm_min_pd(_mm_max_pd(sum, zero), top);  // max gives its second operand for NaN
    return _mm_cvttpd_epi32(sum);                  // int32 lanes 0 and 1
  };
  for (size_t y = 0; y < pixels.height; ++y) {
    uint8_t* p = pixels.row(y);
    for (size_t x = 0; x < pixels.width; ++x, p += 4) {
      const __m128d A = _mm_set1_pd(p[0]), R = _mm_set1_pd(p[1]), G = _mm_set1_pd(p[2]),
                    B = _mm_set1_pd(p[3]);
      __m128d rg = _mm_mul_pd(R, redGreen[0]), ba = _mm_mul_pd(R, blueAlpha[0]);
      rg = _mm_add_pd(rg, _mm_mul_pd(G, redGreen[1]));
      ba = _mm_add_pd(ba, _mm_mul_pd(G, blueAlpha[1]));
      rg = _mm_add_pd(rg, _mm_mul_pd(B, redGreen[2]));
      ba = _mm_add_pd(ba, _mm_mul_pd(B, blueAlpha[2]));
      rg = _mm_add_pd(rg, _mm_mul_pd(A, redGreen[3]));
      ba = _mm_add_pd(ba, _mm_mul_pd(A, blueAlpha[3]));
      rg = _mm_add_pd(rg, redGreen[4]);
      ba = _mm_add_pd(ba, blueAlpha[4]);
      // int32 lanes red, green, blue, alpha -> alpha, red, green, blue -> bytes
      const __m128i rgba = _mm_unpacklo_epi64(toBytes(rg), toBytes(ba));
      const __m128i argb = _mm_shuffle_epi32(rgba, _MM_SHUFFLE(2, 1, 0, 3));
      const __m128i words = _mm_packs_epi32(argb, argb);
      const __m128i bytes = _mm_packus_epi16(words, words);
      const int32_t packed = _mm_cvtsi128_si32(bytes);
      std::memcpy(p, &packed, 4);
    }
  }
}

}  // namespace klpixels
#endif  // x86
