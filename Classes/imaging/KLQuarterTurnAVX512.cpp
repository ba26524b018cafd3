#include <cstddef>
#include <cstdint>

#include "Classes/imaging/KLQuarterTurn.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Only the functions up to the matching pop are compiled for AVX-512.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi")
// GCC 12's own intrinsics start several results from a deliberately undefined register and then
// warn that it is or may be used uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "Classes/imaging/KLTransposeAVX512.h"

namespace klpixels {

// The SSE2 kernel's loop with blocks of 16 (see KLQuarterTurnSSE2.cpp for the rows each register holds).
void turnBlocksAvx512(const KLPixelBuffer& source, const KLPixelBuffer& destination, bool clockwise,
                      size_t x0, size_t x1, size_t y0, size_t y1) {
  constexpr size_t kBlock = 16;
  const TurnWalk walk = turnWalk(source, clockwise);
  const size_t aheadEnd = x1 > kTurnAhead ? x1 - kTurnAhead : 0;  // blocks before it prefetch
  for (size_t y = y0; y < y1; y += kBlock) {
    const uint8_t* column = walk.first + turnSourceOffset(source, clockwise, y, kBlock);
    uint8_t* rows[kBlock];
    for (size_t j = 0; j < kBlock; ++j) rows[j] = destination.row(clockwise ? y + j : y + kBlock - 1 - j);
    for (size_t x = x0; x < x1; x += kBlock) {
      const uint8_t* in = column + static_cast<ptrdiff_t>(x) * walk.step;
      const bool prefetch = x < aheadEnd;
      __m512i r[kBlock];
      for (size_t k = 0; k < kBlock; ++k) {
        const uint8_t* row = in + static_cast<ptrdiff_t>(k) * walk.step;
        if (prefetch)
          _mm_prefetch(reinterpret_cast<const char*>(row + static_cast<ptrdiff_t>(kTurnAhead) * walk.step),
                       _MM_HINT_T0);
        r[k] = _mm512_loadu_si512(row);
      }
      klblur::transpose16x32(r);
      for (size_t j = 0; j < kBlock; ++j) _mm512_storeu_si512(rows[j] + 4 * x, r[j]);
    }
  }
}

}  // namespace klpixels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif
#endif  // x86
