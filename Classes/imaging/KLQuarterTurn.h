#pragma once

// The quarter turn of 32-bit pixels at each instruction-set level. A level's kernel turns whole
// square blocks of `block` x `block` pixels: it loads `block` source rows into registers, transposes
// them there and stores them as destination rows, so every load and store moves a row of pixels
// instead of one. TurnPixels hands it strips of `block` destination rows across the whole width
// (their source columns are read down the rows, one cache line serving the next strip too) and turns
// what is left at the right and bottom edges pixel by pixel; every level gives the same bytes (it
// only moves pixels).

#include <cstddef>
#include <cstdint>

#include "Classes/imaging/KLPixelBuffer.h"
#include "Platform/base/CpuFeatures.h"

namespace klpixels {

// Turns the destination rectangle of columns [x0, x1) and rows [y0, y1), whose sides are multiples of
// the kernel's block, from `source` as TurnPixels describes.
using TurnBlocksFn = void (*)(const KLPixelBuffer& source, const KLPixelBuffer& destination, bool clockwise,
                              size_t x0, size_t x1, size_t y0, size_t y1);

// The baseline level's kernel is {1, nullptr}: TurnPixels goes pixel by pixel everywhere.
struct TurnKernel {
  size_t block;  // side of the blocks, in pixels
  TurnBlocksFn turn;
};

// Where the kernels read (a source with rows): destination column x of a strip comes from the source
// row at first + x step, turnSourceOffset bytes into it.
struct TurnWalk {
  const uint8_t* first;
  ptrdiff_t step;
};
inline TurnWalk turnWalk(const KLPixelBuffer& source, bool clockwise) {
  const ptrdiff_t stride = static_cast<ptrdiff_t>(source.bytesPerRow);
  return clockwise ? TurnWalk{source.row(source.height - 1), -stride} : TurnWalk{source.data, stride};
}
// The byte offset of destination rows y .. y + block - 1 in their source rows.
inline size_t turnSourceOffset(const KLPixelBuffer& source, bool clockwise, size_t y, size_t block) {
  return 4 * (clockwise ? y : source.width - block - y);
}

// Along a strip the kernels read source rows in an order the processor does not foresee: with each
// block they prefetch the source rows of the block kTurnAhead columns further on, while that one is
// inside the strip.
inline constexpr size_t kTurnAhead = 64;

#if defined(__x86_64__) || defined(__i386__)
// Reach these through turnKernelFor, which checks that the processor runs them.
void turnBlocksSse2(const KLPixelBuffer& source, const KLPixelBuffer& destination, bool clockwise, size_t x0,
                    size_t x1, size_t y0, size_t y1);  // 4 x 4 blocks
void turnBlocksAvx2(const KLPixelBuffer& source, const KLPixelBuffer& destination, bool clockwise, size_t x0,
                    size_t x1, size_t y0, size_t y1);  // 8 x 8 blocks
void turnBlocksAvx512(const KLPixelBuffer& source, const KLPixelBuffer& destination, bool clockwise,
                      size_t x0, size_t x1, size_t y0, size_t y1);  // 16 x 16 blocks
#endif
// The kernel of one level, which the processor must run (level <= base::cpuSupportedLevel()).
TurnKernel turnKernelFor(base::CpuLevel level);

}  // namespace klpixels
