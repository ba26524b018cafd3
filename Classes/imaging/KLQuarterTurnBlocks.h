#pragma once

// The block loop of the quarter-turn kernels, written once over a register type. Each kernel file
// (SSE2, AVX2, AVX-512) describes its registers in a small traits type and instantiates turnBlocks with
// it, including this header inside its own target region, so each gets a copy compiled for its
// instruction set (everything here is in an unnamed namespace). x86 only; include <immintrin.h> and the
// traits' transposition first.
//
// A traits type Tile provides, all static inline:
//   kBlock                 the side of a block: the pixels in one register
//   V                      the register
//   loadu(p), storeu(p, v) one register of pixels, unaligned
//   transpose(V[kBlock])   kBlock rows of kBlock pixels into kBlock columns
//
// Clockwise, destination row y + j, columns x .. x + kBlock - 1, is source column y + j read upwards
// from row h - 1 - x: register k holds source row h - 1 - x - k, columns y .. y + kBlock - 1, and the
// transposition makes register j destination row y + j. Counter-clockwise, register k holds source
// row x + k, columns w - kBlock - y .. w - 1 - y, and register j becomes destination row
// y + kBlock - 1 - j.

#include <cstddef>
#include <cstdint>

#include "Classes/imaging/KLQuarterTurn.h"

namespace klpixels {
namespace {

template <class Tile>
void turnBlocks(const KLPixelBuffer& source, const KLPixelBuffer& destination, bool clockwise, size_t x0,
                size_t x1, size_t y0, size_t y1) {
  constexpr size_t kBlock = Tile::kBlock;
  const TurnWalk walk = turnWalk(source, clockwise);
  const size_t aheadEnd = x1 > kTurnAhead ? x1 - kTurnAhead : 0;  // blocks before it prefetch
  for (size_t y = y0; y < y1; y += kBlock) {
    const uint8_t* column = walk.first + turnSourceOffset(source, clockwise, y, kBlock);
    uint8_t* rows[kBlock];
    for (size_t j = 0; j < kBlock; ++j) rows[j] = destination.row(clockwise ? y + j : y + kBlock - 1 - j);
    for (size_t x = x0; x < x1; x += kBlock) {
      const uint8_t* in = column + static_cast<ptrdiff_t>(x) * walk.step;
      const bool prefetch = x < aheadEnd;
      typename Tile::V r[kBlock];
      for (size_t k = 0; k < kBlock; ++k) {
        const uint8_t* row = in + static_cast<ptrdiff_t>(k) * walk.step;
        if (prefetch)
          _mm_prefetch(reinterpret_cast<const char*>(row + static_cast<ptrdiff_t>(kTurnAhead) * walk.step),
                       _MM_HINT_T0);
        r[k] = Tile::loadu(row);
      }
      Tile::transpose(r);
      for (size_t j = 0; j < kBlock; ++j) Tile::storeu(rows[j] + 4 * x, r[j]);
    }
  }
}

}  // namespace
}  // namespace klpixels
