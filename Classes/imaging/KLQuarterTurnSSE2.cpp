#include <cstddef>
#include <cstdint>

#include "Classes/imaging/KLQuarterTurn.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "Classes/imaging/KLBoxBlurTranspose.h"

namespace klpixels {

void turnBlocksSse2(const KLPixelBuffer& source, const KLPixelBuffer& destination, bool clockwise, size_t x0,
                    size_t x1, size_t y0, size_t y1) {
  // Clockwise, destination row y + j, columns x .. x + 3, is source column y + j read upwards from
  // row h - 1 - x: register k holds source row h - 1 - x - k, columns y .. y + 3, and the
  // transposition makes register j destination row y + j. Counter-clockwise, register k holds
  // source row x + k, columns w - 4 - y .. w - 1 - y, and register j becomes destination row
  // y + 3 - j.
  constexpr size_t kBlock = 4;
  const TurnWalk walk = turnWalk(source, clockwise);
  const size_t aheadEnd = x1 > kTurnAhead ? x1 - kTurnAhead : 0;  // blocks before it prefetch
  for (size_t y = y0; y < y1; y += kBlock) {
    const uint8_t* column = walk.first + turnSourceOffset(source, clockwise, y, kBlock);
    uint8_t* rows[kBlock];
    for (size_t j = 0; j < kBlock; ++j) rows[j] = destination.row(clockwise ? y + j : y + kBlock - 1 - j);
    for (size_t x = x0; x < x1; x += kBlock) {
      const uint8_t* in = column + static_cast<ptrdiff_t>(x) * walk.step;
      const bool prefetch = x < aheadEnd;
      __m128i r[kBlock];
      for (size_t k = 0; k < kBlock; ++k) {
        const uint8_t* row = in + static_cast<ptrdiff_t>(k) * walk.step;
        if (prefetch)
          _mm_prefetch(reinterpret_cast<const char*>(row + static_cast<ptrdiff_t>(kTurnAhead) * walk.step),
                       _MM_HINT_T0);
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
      }
      klblur::transpose4x32(r);
      for (size_t j = 0; j < kBlock; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[j] + 4 * x), r[j]);
    }
  }
}

}  // namespace klpixels
#endif  // x86
