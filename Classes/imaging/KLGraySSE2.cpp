#include <cstddef>
#include <cstdint>

#include "Classes/imaging/KLGrayConversion.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace klpixels {
namespace {

// The luminance of 4 pixels (16 bytes at p) in the int32 lanes, before the rounding shift.
inline __m128i weightedSums(const uint8_t* p, __m128i weights) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i zero = _mm_setzero_si128();
  // A 0 + R 77 and G 150 + B 29 of each pixel side by side, then each pair added in its low lane.
  __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weights);
  __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weights);
  low = _mm_add_epi32(low, _mm_srli_epi64(low, 32));
  high = _mm_add_epi32(high, _mm_srli_epi64(high, 32));
  return _mm_castps_si128(
      _mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Some processors' own prefetching does not keep up with a loop of this speed: it asks for the pixels
// 2 KiB ahead itself.
constexpr int kPrefetchAhead = 2048;

}  // namespace

void grayRowSse2(uint8_t* gray, const uint8_t* pixels, size_t width) {
  const __m128i weights = _mm_setr_epi16(0, 77, 150, 29, 0, 77, 150, 29);
  const __m128i half = _mm_set1_epi32(128);
  size_t x = 0;
  for (; x + 16 <= width; x += 16) {
    _mm_prefetch(reinterpret_cast<const char*>(pixels + 4 * x) + kPrefetchAhead, _MM_HINT_T0);
    __m128i sums[4];
    for (int i = 0; i < 4; ++i)
      sums[i] = _mm_srli_epi32(_mm_add_epi32(weightedSums(pixels + 4 * (x + 4 * i), weights), half), 8);
    const __m128i words = _mm_packs_epi32(sums[0], sums[1]), words2 = _mm_packs_epi32(sums[2], sums[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(gray + x), _mm_packus_epi16(words, words2));
  }
  grayRowPortable(gray + x, pixels + 4 * x, width - x);
}

}  // namespace klpixels
#endif  // x86
