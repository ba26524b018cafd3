#include <cstddef>
#include <cstdint>

#include "Classes/imaging/KLValueReplacement.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// From here to the end of the stretch, compiled for AVX-512 and only called at its level.
#include "Classes/imaging/KLAVX512TargetBegin.h"

namespace klpixels {
namespace {

// floor(c v / m) in single precision, exactly: c v < 2^16 and m < 2^8 are exact, and the division is
// rounded correctly, so a whole quotient comes out whole; any other lies at least 1 / m from the
// nearest integer, far more than the rounding error (below 2^-16 for quotients under 256), so
// truncation gives its floor. Black (m = 0, so c = 0) divides 0 by 1.
inline __m512i replaced(__m512i c, __m512i v, __m512 m) {
  // c and v are bytes in 32-bit lanes: the 16-bit product of each low half is the whole product.
  const __m512 product = _mm512_cvtepi32_ps(_mm512_mullo_epi16(c, v));
  return _mm512_cvttps_epi32(_mm512_div_ps(product, m));
}

// Pixels p .. p + count - 1 (count 1 .. 16), through `inside` (one bit a pixel).
inline void replaceSixteen(uint8_t* p, const uint8_t* mask, __mmask16 inside) {
  const __m512i pixels = _mm512_maskz_loadu_epi32(inside, p);
  const __m512i v = _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(inside, mask));
  const __m512i byte = _mm512_set1_epi32(0xFF);
  const __m512i r = _mm512_and_si512(_mm512_srli_epi32(pixels, 8), byte);
  const __m512i g = _mm512_and_si512(_mm512_srli_epi32(pixels, 16), byte);
  const __m512i b = _mm512_srli_epi32(pixels, 24);
  const __m512i brightest = _mm512_max_epu32(_mm512_max_epu32(r, g), b);
  const __m512 m = _mm512_cvtepi32_ps(_mm512_max_epu32(brightest, _mm512_set1_epi32(1)));
  __m512i out = _mm512_and_si512(pixels, byte);  // alpha
  out = _mm512_or_si512(out, _mm512_slli_epi32(replaced(r, v, m), 8));
  out = _mm512_or_si512(out, _mm512_slli_epi32(replaced(g, v, m), 16));
  out = _mm512_or_si512(out, _mm512_slli_epi32(replaced(b, v, m), 24));
  _mm512_mask_storeu_epi32(p, inside, out);
}

void replaceValueRow(uint8_t* pixels, const uint8_t* mask, size_t width) {
  size_t x = 0;
  for (; x + 16 <= width; x += 16) {
    // Asked for ahead: some processors' own prefetching does not keep up with this loop.
    _mm_prefetch(reinterpret_cast<const char*>(pixels + 4 * x) + 2048, _MM_HINT_T0);
    if (x % 64 == 0) _mm_prefetch(reinterpret_cast<const char*>(mask + x) + 512, _MM_HINT_T0);
    replaceSixteen(pixels + 4 * x, mask + x, 0xFFFF);
  }
  if (x < width) replaceSixteen(pixels + 4 * x, mask + x, static_cast<__mmask16>((1u << (width - x)) - 1));
}

}  // namespace
}  // namespace klpixels

#include "Classes/imaging/KLAVX512TargetEnd.h"

namespace klpixels {

void replaceValueRowAvx512(uint8_t* pixels, const uint8_t* mask, size_t width) {
  replaceValueRow(pixels, mask, width);
}

ValueRowFn valueRowFor(base::CpuLevel level) {
  return base::forCpuLevel<ValueRowFn>(level, nullptr, nullptr, nullptr, replaceValueRowAvx512);
}

}  // namespace klpixels

#else

namespace klpixels {

ValueRowFn valueRowFor(base::CpuLevel) { return nullptr; }

}  // namespace klpixels

#endif  // x86
