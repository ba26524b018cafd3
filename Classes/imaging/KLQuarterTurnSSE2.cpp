#include <cstddef>
#include <cstdint>

#include "Classes/imaging/KLQuarterTurn.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "Classes/imaging/KLBoxBlurTranspose.h"
#include "Classes/imaging/KLQuarterTurnBlocks.h"

namespace klpixels {
namespace {

struct Sse2Tile {
  static constexpr size_t kBlock = 4;
  using V = __m128i;
  static V loadu(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static void storeu(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
  static void transpose(V r[kBlock]) { klblur::transpose4x32(r); }
};

}  // namespace

void turnBlocksSse2(const KLPixelBuffer& source, const KLPixelBuffer& destination, bool clockwise, size_t x0,
                    size_t x1, size_t y0, size_t y1) {
  turnBlocks<Sse2Tile>(source, destination, clockwise, x0, x1, y0, y1);
}

}  // namespace klpixels
#endif  // x86
