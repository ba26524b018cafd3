#include <cstdint>
#include <cstring>

#include "Classes/imaging/KLColorMatrix.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Only the functions up to the matching pop are compiled for AVX2; include no header inside.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace klpixels {
namespace {

void colorMatrixRows(const KLPixelBuffer& pixels, const double m[20]) {
  // Lane k of column c holds the factor of input c for output k (outputs red, green, blue, alpha).
  __m256d column[5];
  for (int c = 0; c < 5; ++c) column[c] = _mm256_setr_pd(m[c], m[5 + c], m[10 + c], m[15 + c]);
  const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
  // int32 lanes red, green, blue, alpha -> bytes alpha, red, green, blue
  const __m128i toPixel = _mm_setr_epi8(12, 0, 4, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  for (size_t y = 0; y < pixels.height; ++y) {
    uint8_t* p = pixels.row(y);
    for (size_t x = 0; x < pixels.width; ++x, p += 4) {
      int32_t bytes;
      std::memcpy(&bytes, p, 4);
      const __m256d in = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));  // A, R, G, B
      const __m256d A = _mm256_permute4x64_pd(in, 0x00), R = _mm256_permute4x64_pd(in, 0x55);
      const __m256d G = _mm256_permute4x64_pd(in, 0xAA), B = _mm256_permute4x64_pd(in, 0xFF);
      __m256d sum = _mm256_mul_pd(R, column[0]);
      sum = _mm256_add_pd(sum, _mm256_mul_pd(G, column[1]));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(B, column[2]));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(A, column[3]));
      sum = _mm256_add_pd(sum, column[4]);
      sum = _mm256_round_pd(sum, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
      sum = _mm256_min_pd(_mm256_max_pd(sum, zero), top);  // max gives its second operand for NaN
      const __m128i out = _mm_shuffle_epi8(_mm256_cvttpd_epi32(sum), toPixel);
      const int32_t packed = _mm_cvtsi128_si32(out);
      std::memcpy(p, &packed, 4);
    }
  }
}

}  // namespace
}  // namespace klpixels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace klpixels {

void applyColorMatrixAvx2(const KLPixelBuffer& pixels, const double matrix[20]) {
  colorMatrixRows(pixels, matrix);
}

}  // namespace klpixels
#endif  // x86
