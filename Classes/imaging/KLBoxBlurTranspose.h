#pragma once

// Transposes of small tiles in SSE2, shared by the SSE2 and AVX2 box blur kernels (which gather rows
// into block steps and scatter them back) and the SSE2 quarter turn. x86 only.

#include <immintrin.h>

namespace klblur {

// 16 rows x 16 bytes -> 16 columns of 16 bytes.
inline void transpose16x8(__m128i a[16]) {
  __m128i b[16];
  for (int i = 0; i < 8; ++i) {
    b[2 * i] = _mm_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
    b[2 * i + 1] = _mm_unpackhi_epi8(a[2 * i], a[2 * i + 1]);
  }
  for (int i = 0; i < 4; ++i) {  // rows 4i .. 4i + 3
    a[4 * i + 0] = _mm_unpacklo_epi16(b[4 * i + 0], b[4 * i + 2]);
    a[4 * i + 1] = _mm_unpackhi_epi16(b[4 * i + 0], b[4 * i + 2]);
    a[4 * i + 2] = _mm_unpacklo_epi16(b[4 * i + 1], b[4 * i + 3]);
    a[4 * i + 3] = _mm_unpackhi_epi16(b[4 * i + 1], b[4 * i + 3]);
  }
  for (int i = 0; i < 2; ++i) {  // rows 8i .. 8i + 7
    for (int j = 0; j < 4; ++j) {
      b[8 * i + 2 * j] = _mm_unpacklo_epi32(a[8 * i + j], a[8 * i + 4 + j]);
      b[8 * i + 2 * j + 1] = _mm_unpackhi_epi32(a[8 * i + j], a[8 * i + 4 + j]);
    }
  }
  for (int j = 0; j < 8; ++j) {
    a[2 * j] = _mm_unpacklo_epi64(b[j], b[8 + j]);
    a[2 * j + 1] = _mm_unpackhi_epi64(b[j], b[8 + j]);
  }
}

// 4 rows x 4 pixels of 32 bits -> 4 columns of 4 pixels.
inline void transpose4x32(__m128i r[4]) {
  const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpackhi_epi32(r[0], r[1]);
  const __m128i t2 = _mm_unpacklo_epi32(r[2], r[3]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
  r[0] = _mm_unpacklo_epi64(t0, t2);
  r[1] = _mm_unpackhi_epi64(t0, t2);
  r[2] = _mm_unpacklo_epi64(t1, t3);
  r[3] = _mm_unpackhi_epi64(t1, t3);
}

}  // namespace klblur
