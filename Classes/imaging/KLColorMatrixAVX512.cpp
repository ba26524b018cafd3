#include <cstdint>

#include "Classes/imaging/KLColorMatrix.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// From here to the end of the stretch, compiled for AVX-512 and only called at its level.
#include "Classes/imaging/KLAVX512TargetBegin.h"

namespace klpixels {
namespace {

// Eight pixels at a time, one pixel per lane, each output summed in the portable loop's order
// (R, G, B, A, constant) and rounded as the AVX2 loop does, so the bytes are the portable loop's. A
// matrix that leaves alpha alone has its own loop, as there.
class EightPixels {
 public:
  explicit EightPixels(const double m[20])
      : colourOnly_(m[3] == 0 && m[8] == 0 && m[13] == 0 && m[15] == 0 && m[16] == 0 && m[17] == 0 &&
                    m[18] == 1 && m[19] == 0) {
    for (int i = 0; i < 20; ++i) factor_[i] = _mm512_set1_pd(m[i]);
  }
  bool colourOnly() const { return colourOnly_; }

  // The `count` (1 .. 8) pixels at p; nothing past them is read or written.
  template <bool kColourOnly>
  void apply(uint8_t* p, __mmask32 bytes) const {
    const __m256i pixels = _mm256_maskz_loadu_epi8(bytes, p);
    // The bytes of each channel together: A0 .. A7, R0 .. R7, G0 .. G7, B0 .. B7.
    const __m256i planar = _mm256_permutexvar_epi8(kPlanar(), pixels);
    const __m128i low = _mm256_castsi256_si128(planar), high = _mm256_extracti128_si256(planar, 1);
    const __m512d R = channel(_mm_unpackhi_epi64(low, low));
    const __m512d G = channel(high), B = channel(_mm_unpackhi_epi64(high, high));
    __m256i a, r, g, b;
    if constexpr (kColourOnly) {
      a = _mm256_cvtepu8_epi32(low);
      r = colourOutput(0, R, G, B), g = colourOutput(1, R, G, B), b = colourOutput(2, R, G, B);
    } else {
      const __m512d A = channel(low);
      a = output(3, R, G, B, A), r = output(0, R, G, B, A), g = output(1, R, G, B, A),
      b = output(2, R, G, B, A);
    }
    // Per 128-bit lane: A, R, G, B of pixels 0 .. 3, then of pixels 4 .. 7.
    const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(a, r), _mm256_packus_epi32(g, b));
    _mm256_mask_storeu_epi8(p, bytes, _mm256_permutexvar_epi8(kInterleaved(), packed));
  }

 private:
  static __m256i kPlanar() {
    return _mm256_setr_epi8(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29, 2, 6, 10, 14, 18, 22,
                            26, 30, 3, 7, 11, 15, 19, 23, 27, 31);
  }
  static __m256i kInterleaved() {
    return _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 16, 20, 24, 28, 17, 21, 25,
                            29, 18, 22, 26, 30, 19, 23, 27, 31);
  }

  // The low eight bytes as doubles.
  static __m512d channel(__m128i bytes) { return _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(bytes)); }

  __m256i output(int row, __m512d R, __m512d G, __m512d B, __m512d A) const {
    const __m512d* f = factor_ + 5 * row;
    __m512d sum = _mm512_mul_pd(R, f[0]);
    sum = _mm512_add_pd(sum, _mm512_mul_pd(G, f[1]));
    sum = _mm512_add_pd(sum, _mm512_mul_pd(B, f[2]));
    sum = _mm512_add_pd(sum, _mm512_mul_pd(A, f[3]));
    return toBytes(_mm512_add_pd(sum, f[4]));
  }
  __m256i colourOutput(int row, __m512d R, __m512d G, __m512d B) const {
    const __m512d* f = factor_ + 5 * row;
    __m512d sum = _mm512_mul_pd(R, f[0]);
    sum = _mm512_add_pd(sum, _mm512_mul_pd(G, f[1]));
    sum = _mm512_add_pd(sum, _mm512_mul_pd(B, f[2]));
    return toBytes(_mm512_add_pd(sum, f[4]));
  }
  // As the AVX2 loop: above 255 lowered to 255 (min keeps a NaN, its second operand), converted in
  // the default rounding mode; NaN and anything else beyond int32 become the smallest int32, which
  // the packs clamp to 0.
  static __m256i toBytes(__m512d sum) {
    return _mm512_cvtpd_epi32(_mm512_min_pd(_mm512_set1_pd(255.0), sum));
  }

  bool colourOnly_;
  __m512d factor_[20];
};

// As in the AVX2 loop, the pixels 2 KiB ahead are asked for in advance.
constexpr int kPrefetchAhead = 2048;

template <bool kColourOnly>
void colorMatrixRows(const EightPixels& eight, const KLPixelBuffer& pixels) {
  for (size_t y = 0; y < pixels.height; ++y) {
    uint8_t* p = pixels.row(y);
    size_t x = 0;
    for (; x + 8 <= pixels.width; x += 8, p += 32) {
      _mm_prefetch(reinterpret_cast<const char*>(p) + kPrefetchAhead, _MM_HINT_T0);
      eight.apply<kColourOnly>(p, ~__mmask32{0});
    }
    if (x < pixels.width) eight.apply<kColourOnly>(p, (__mmask32{1} << (4 * (pixels.width - x))) - 1);
  }
}

}  // namespace
}  // namespace klpixels

#include "Classes/imaging/KLAVX512TargetEnd.h"

namespace klpixels {

void applyColorMatrixAvx512(const KLPixelBuffer& pixels, const double matrix[20]) {
  const EightPixels eight(matrix);
  if (eight.colourOnly())
    colorMatrixRows<true>(eight, pixels);
  else
    colorMatrixRows<false>(eight, pixels);
}

}  // namespace klpixels
#endif  // x86
