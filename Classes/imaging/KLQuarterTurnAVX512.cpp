#include <cstddef>
#include <cstdint>

#include "Classes/imaging/KLQuarterTurn.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// From here to the end of the stretch, compiled for AVX-512 and only called at its level.
#include "Classes/imaging/KLAVX512TargetBegin.h"
#include "Classes/imaging/KLQuarterTurnBlocks.h"
#include "Classes/imaging/KLTransposeAVX512.h"

namespace klpixels {
namespace {

struct Avx512Tile {
  static constexpr size_t kBlock = 16;
  using V = __m512i;
  static V loadu(const uint8_t* p) { return _mm512_loadu_si512(p); }
  static void storeu(uint8_t* p, V v) { _mm512_storeu_si512(p, v); }
  static void transpose(V r[kBlock]) { klblur::transpose16x32(r); }
};

}  // namespace

void turnBlocksAvx512(const KLPixelBuffer& source, const KLPixelBuffer& destination, bool clockwise,
                      size_t x0, size_t x1, size_t y0, size_t y1) {
  turnBlocks<Avx512Tile>(source, destination, clockwise, x0, x1, y0, y1);
}

}  // namespace klpixels

#include "Classes/imaging/KLAVX512TargetEnd.h"
#endif  // x86
