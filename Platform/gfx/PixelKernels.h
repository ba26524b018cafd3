#pragma once

// The drawing context's own pixel loops, for the cases pixman serves slowly in our byte order:
// blending whole rows of A,R,G,B premultiplied pixels, sampling turned images bilinearly, reducing
// images by whole blocks, and the gray conversions. The arithmetic is pixman's, to the bit: each product of
// two bytes is rounded as round(x × y / 255), so a row blended here equals the same row blended by pixman.
//
// The row functions come in one table per instruction-set level (plain C, SSE2, AVX2; the AVX-512
// level runs the AVX2 table), fixed when the program is built; base::cpuLevel() says which table
// runs (see Platform/base/CpuFeatures.h).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Platform/base/CpuFeatures.h"

namespace gfx::kernels {

// 32-bit pixels to sample from: rows `stride` bytes apart, less than 2 GB in all.
struct BilinearSource {
  const uint8_t* data;
  size_t stride;
  int width, height;
};

struct RowKernels {
  // dst = src OVER dst, n pixels.
  void (*over)(uint32_t* dst, const uint32_t* src, int n);
  // dst = (src × alpha) OVER dst.
  void (*overAlpha)(uint32_t* dst, const uint32_t* src, int n, unsigned alpha);
  // dst = (src × alpha) OVERLAY dst, the separable blend of PDF compositing.
  void (*overlayAlpha)(uint32_t* dst, const uint32_t* src, int n, unsigned alpha);
  // sums[i] += bytes[i], n values (the column sums of the block reduction).
  void (*accumulate)(uint16_t* sums, const uint8_t* bytes, size_t n);
  // n pixels sampled bilinearly, the first at the 16.16 fixed-point position (x, y) of the source
  // (pixel centres at half-integers), each next one (dx, dy) further; positions outside the source
  // take its nearest edge pixels. Pixman's bilinear filter with its pad repeat, to the bit. The
  // positions must stay within 32-bit fixed point along the row.
  void (*bilinear)(const BilinearSource& source, int32_t x, int32_t y, int32_t dx, int32_t dy, int n,
                   uint32_t* out);
  // The same filter at exactly half the size, source pixels (2k + x, y) and (2k + x + 1, y + 1) in the
  // corners of output pixel k: each byte (sum of the four) >> 2, with the edge pixels repeated.
  void (*halve)(const BilinearSource& source, int x, int y, int n, uint32_t* out);
  const char* name;
};

// dst = (src × mask[i]) OVER dst and OVERLAY dst, a coverage byte per pixel (plain C).
void overMask(uint32_t* dst, const uint32_t* src, const uint8_t* mask, int n);
void overlayMask(uint32_t* dst, const uint32_t* src, const uint8_t* mask, int n);

// One row blended in `overlay` or normal mode, with a coverage row (nullptr: none) and a constant
// alpha (the coverage already includes it when given). Rows of one coverage value take the
// processor's kernels.
void blendRow(bool overlay, uint32_t* dst, const uint32_t* src, const uint8_t* mask, int n, unsigned alpha);

// The kernels of base::cpuLevel().
const RowKernels& rowKernels();
// The kernels of one level, which the processor must run (level <= base::cpuSupportedLevel()).
const RowKernels& kernelsFor(base::CpuLevel level);
// The plain C kernels (the reference the others are tested against).
const RowKernels& portableKernels();

// The context takes its own paths when enabled (the default); tests and benchmarks switch them
// off to compare with pixman's results.
void setFastPathsEnabled(bool enabled);
bool fastPathsEnabled();

// Average of blocks of fx × fy pixels; the last column and row of blocks may be smaller and
// average what they hold. Output size ceil(width / fx) × ceil(height / fy).
void boxReduceArgb(const uint8_t* src, size_t srcStride, int width, int height, int fx, int fy, uint8_t* dst,
                   size_t dstStride);
void boxReduceGray(const uint8_t* src, size_t srcStride, int width, int height, int fx, int fy, uint8_t* dst,
                   size_t dstStride);

// Gray from premultiplied A,R,G,B: (77·R + 150·G + 29·B + 128) >> 8.
inline uint8_t luminance(uint8_t r, uint8_t g, uint8_t b) {
  return uint8_t((77u * r + 150u * g + 29u * b + 128u) >> 8);
}
// dst gray = luminance(src) + dst × (255 − alpha) / 255: a colour row drawn over a gray row.
void grayOverFromArgb(uint8_t* dst, const uint8_t* src, int n);
// A gray row as opaque A,R,G,B pixels.
void argbFromGray(uint8_t* dst, const uint8_t* src, int n);
// A,R,G,B pixels as gray (the luminance of the premultiplied colour).
void grayFromArgb(uint8_t* dst, const uint8_t* src, int n);

// round(x × y / 255) for bytes, exactly.
inline unsigned mul255(unsigned x, unsigned y) {
  unsigned t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

}  // namespace gfx::kernels
