#include <cstddef>
#include <cstdint>

#include "Classes/imaging/KLQuarterTurn.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Only the functions up to the matching pop are compiled for AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "Classes/imaging/KLQuarterTurnBlocks.h"
#include "Classes/imaging/KLTransposeAVX2.h"

namespace klpixels {
namespace {

struct Avx2Tile {
  static constexpr size_t kBlock = 8;
  using V = __m256i;
  // Loads and stores are unaligned because rows start wherever the stride and the 4 x offsets put
  // them.
  static V loadu(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
  static void storeu(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
  static void transpose(V r[kBlock]) { klblur::transpose8x32(r); }
};

}  // namespace

void turnBlocksAvx2(const KLPixelBuffer& source, const KLPixelBuffer& destination, bool clockwise, size_t x0,
                    size_t x1, size_t y0, size_t y1) {
  turnBlocks<Avx2Tile>(source, destination, clockwise, x0, x1, y0, y1);
}

}  // namespace klpixels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif  // x86
