#pragma once

// The 16 x 16 transposition of 32-bit pixels in AVX-512 registers, shared by the box blur and the
// quarter turn. Include it only between a file's AVX-512 target push and pop, after <immintrin.h>: it
// is in an unnamed namespace, so each such file gets its own copy compiled for AVX-512. x86 only.

namespace klblur {
namespace {

// 16 rows x 16 pixels of 32 bits -> 16 columns of 16 pixels. The unpacks leave, in 128-bit lane k
// of u[4i + j], column 4k + j of rows 4i .. 4i + 3; the lane shuffles gather each column's four.
__attribute__((always_inline)) inline void transpose16x32(__m512i r[16]) {
  __m512i t[16], u[16];
  for (int i = 0; i < 8; ++i) {
    t[2 * i] = _mm512_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm512_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
  }
  for (int i = 0; i < 4; ++i) {
    u[4 * i + 0] = _mm512_unpacklo_epi64(t[4 * i + 0], t[4 * i + 2]);
    u[4 * i + 1] = _mm512_unpackhi_epi64(t[4 * i + 0], t[4 * i + 2]);
    u[4 * i + 2] = _mm512_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
    u[4 * i + 3] = _mm512_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
  }
  for (int j = 0; j < 4; ++j) {
    // lanes 0, 1 (or 2, 3) of rows 0 .. 7, and of rows 8 .. 15
    const __m512i aLow = _mm512_shuffle_i32x4(u[j], u[4 + j], 0x44);
    const __m512i aHigh = _mm512_shuffle_i32x4(u[j], u[4 + j], 0xEE);
    const __m512i bLow = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0x44);
    const __m512i bHigh = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0xEE);
    r[j] = _mm512_shuffle_i32x4(aLow, bLow, 0x88);
    r[4 + j] = _mm512_shuffle_i32x4(aLow, bLow, 0xDD);
    r[8 + j] = _mm512_shuffle_i32x4(aHigh, bHigh, 0x88);
    r[12 + j] = _mm512_shuffle_i32x4(aHigh, bHigh, 0xDD);
  }
}

}  // namespace
}  // namespace klblur
