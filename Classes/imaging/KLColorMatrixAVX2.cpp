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

// Four pixels at a time, one pixel per lane: each output is summed from the channel registers in the
// portable loop's order (R, G, B, A, constant), so the bytes are the portable loop's.
//
// A matrix that leaves alpha alone (alpha row 0 0 0 1 0, no alpha in the colour rows, as every
// colour adjustment's) has its own loop: there the portable loop's alpha terms add zeros, which
// change no sum's rounded byte, and alpha comes out as it went in.
class FourPixels {
 public:
  explicit FourPixels(const double m[20])
      : colourOnly_(m[3] == 0 && m[8] == 0 && m[13] == 0 && m[15] == 0 && m[16] == 0 && m[17] == 0 &&
                    m[18] == 1 && m[19] == 0) {
    for (int i = 0; i < 20; ++i) factor_[i] = _mm256_set1_pd(m[i]);
  }
  bool colourOnly() const { return colourOnly_; }

  // Pixels p .. p + 15 bytes.
  template <bool kColourOnly>
  void apply(uint8_t* p) const {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // bytes A0 A1 A2 A3 R0 .. R3 G0 .. G3 B0 .. B3
    const __m128i planar =
        _mm_shuffle_epi8(pixels, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    const __m256d R = channel(_mm_srli_si128(planar, 4));
    const __m256d G = channel(_mm_srli_si128(planar, 8)), B = channel(_mm_srli_si128(planar, 12));
    __m128i a, r, g, b;
    if constexpr (kColourOnly) {
      a = _mm_cvtepu8_epi32(planar);
      r = colourOutput(0, R, G, B), g = colourOutput(1, R, G, B), b = colourOutput(2, R, G, B);
    } else {
      const __m256d A = channel(planar);
      a = output(3, R, G, B, A), r = output(0, R, G, B, A), g = output(1, R, G, B, A),
      b = output(2, R, G, B, A);
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(a, r), _mm_packus_epi32(g, b));
    const __m128i interleaved =
        _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), interleaved);
  }

 private:
  // The low four bytes as doubles.
  static __m256d channel(__m128i bytes) { return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(bytes)); }

  // Output `row` of the four pixels as int32 lanes (toBytes).
  __m128i output(int row, __m256d R, __m256d G, __m256d B, __m256d A) const {
    const __m256d* f = factor_ + 5 * row;
    __m256d sum = _mm256_mul_pd(R, f[0]);
    sum = _mm256_add_pd(sum, _mm256_mul_pd(G, f[1]));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(B, f[2]));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(A, f[3]));
    return toBytes(_mm256_add_pd(sum, f[4]));
  }
  // The same without the alpha term.
  __m128i colourOutput(int row, __m256d R, __m256d G, __m256d B) const {
    const __m256d* f = factor_ + 5 * row;
    __m256d sum = _mm256_mul_pd(R, f[0]);
    sum = _mm256_add_pd(sum, _mm256_mul_pd(G, f[1]));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(B, f[2]));
    return toBytes(_mm256_add_pd(sum, f[4]));
  }
  // Rounded to nearest, ties to even, in int32 lanes whose values the packs clamp to 0 .. 255: above
  // 255 the sum is lowered to 255 first (min keeps a NaN, its second operand), and a NaN, minus
  // infinity or anything else beyond int32 converts to the smallest int32, which packs to 0. Like the
  // portable loop's rounding, the conversion rounds in the default rounding mode.
  static __m128i toBytes(__m256d sum) {
    return _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_set1_pd(255.0), sum));
  }

  bool colourOnly_;
  __m256d factor_[20];
};

// The loop takes a few nanoseconds a pixel, too slowly for some processors' own prefetching to see a
// stream: it asks for the pixels 2 KiB ahead itself (which costs nothing where the cache has them).
constexpr int kPrefetchAhead = 2048;

void colorMatrixRows(const KLPixelBuffer& pixels, const double m[20]) {
  const FourPixels four(m);
  // Lane k of column c holds the factor of input c for output k (outputs red, green, blue, alpha).
  __m256d column[5];
  for (int c = 0; c < 5; ++c) column[c] = _mm256_setr_pd(m[c], m[5 + c], m[10 + c], m[15 + c]);
  const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
  // int32 lanes red, green, blue, alpha -> bytes alpha, red, green, blue
  const __m128i toPixel = _mm_setr_epi8(12, 0, 4, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  for (size_t y = 0; y < pixels.height; ++y) {
    uint8_t* p = pixels.row(y);
    size_t x = 0;
    if (four.colourOnly())
      for (; x + 4 <= pixels.width; x += 4, p += 16) {
        _mm_prefetch(reinterpret_cast<const char*>(p) + kPrefetchAhead, _MM_HINT_T0);
        four.apply<true>(p);
      }
    else
      for (; x + 4 <= pixels.width; x += 4, p += 16) {
        _mm_prefetch(reinterpret_cast<const char*>(p) + kPrefetchAhead, _MM_HINT_T0);
        four.apply<false>(p);
      }
    for (; x < pixels.width; ++x, p += 4) {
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
