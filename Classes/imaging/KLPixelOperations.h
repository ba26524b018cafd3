#pragma once

// The pixel-level operations adjustments are built from, working in place on the stored bytes (for
// 32-bit pixels: A, R, G, B, premultiplied, never un-premultiplied). Only the pixels of each row are
// visited, never the row padding. Wrong sizes or formats are programming errors (they abort).

#include <cstdint>
#include <functional>

#include "Classes/imaging/KLPixelBuffer.h"

// One entry of a pixel lookup table: the four bytes of a 32-bit pixel in memory order.
struct KLPixel32 {
  uint8_t alpha, red, green, blue;
};
static_assert(sizeof(KLPixel32) == 4);

// Rows per band for row work on pictures `width` pixels wide (base::forEachBand's minBandRows): enough
// pixels for a band to be worth a thread's wake-up.
size_t MinimumBandRows(size_t width);

// 8-bit: every gray byte v becomes table[v]; 32-bit: red, green and blue go through the table, alpha
// stays. Any other pixel size: nothing happens.
void ApplyLUT(const KLPixelBuffer& pixels, const uint8_t table[256]);
// out[i] = table[in[i]] for n bytes; out may be in.
void LookUpBytes(const uint8_t* in, uint8_t* out, size_t n, const uint8_t table[256]);

// Every gray byte (8-bit) becomes the luminance of the colour of the 32-bit pixel of `pixels` (same
// size) at its place: (77 R + 150 G + 29 B + 128) >> 8, what drawing the pixel over blank gray leaves.
void GrayFromPixels(const KLPixelBuffer& gray, const KLPixelBuffer& pixels);

// Every 32-bit pixel becomes table[g] (alpha included), g the gray byte of `gray` (8-bit, same size)
// at the same position.
void ApplyLUTFromGray(const KLPixelBuffer& pixels, const KLPixel32 table[256], const KLPixelBuffer& gray);

// 32-bit only. Row r of the 4 x 5 matrix (row-major) makes output r (red, green, blue, alpha) from the
// inputs R, G, B, A and a constant: lrint(R m[5r] + G m[5r+1] + B m[5r+2] + A m[5r+3] + m[5r+4]),
// summed left to right in double precision, ties to even, then clamped to 0..255.
void ApplyColorMatrix(const KLPixelBuffer& pixels, const double matrix[20]);

// v' = trunc((v - 128) amount + 128) clamped to 0..255 for the gray byte or red, green and blue.
// Any other pixel size: nothing happens.
void ApplyContrast(const KLPixelBuffer& pixels, float amount);

// A separable box blur of width (blur - 1) scale + 1 in both directions from `source` (same size and
// format; may be `pixels` itself). False, with `pixels` unchanged, when the working memory cannot be
// allocated.
bool ApplyBoxBlur(const KLPixelBuffer& pixels, float blur, float scale, const KLPixelBuffer& source);

// The same blur of `pixels` from itself, without a second picture: each blurred row is handed to
// blend(row, blurred) with `row` the picture's own row (still unblurred), which blend may overwrite,
// from any of the threads. False, with blend never called, when working memory cannot be allocated.
using KLBlurBlend = std::function<void(uint8_t* row, const uint8_t* blurred)>;
bool BlendBoxBlur(const KLPixelBuffer& pixels, float blur, float scale, const KLBlurBlend& blend);

// Every byte (alpha too) becomes max(own - other's, 0); same size and format required.
void ApplyDifference(const KLPixelBuffer& pixels, const KLPixelBuffer& other);
// The same for n bytes.
void ApplyDifferenceRow(uint8_t* bytes, const uint8_t* other, size_t n);

// 32-bit pixels take their value (brightest colour byte) from the 8-bit mask of the same size: with m
// the largest of R, G, B and v the mask byte, each colour byte c becomes floor(c v / m), so the
// brightest becomes v and hue and saturation stay. Black stays black; alpha is untouched.
void ReplaceValueFromMask(const KLPixelBuffer& pixels, const KLPixelBuffer& mask);
// The same for one row of `width` pixels and its mask bytes.
void ReplaceValueFromMaskRow(uint8_t* pixels, const uint8_t* mask, size_t width);

// Mirrors the pixels in place: each row reversed (horizontally), the order of the rows reversed
// (vertically), or both; a half turn is both. Padding is untouched.
void FlipPixels(const KLPixelBuffer& pixels, bool horizontally, bool vertically);

// `source` turned a quarter turn into `destination` (its width the source's height and its height the
// source's width, same pixel size; no overlap): clockwise, destination (x, y) is source
// (y, h - 1 - x); counter-clockwise, source (w - 1 - y, x), with top-left origins.
void TurnPixels(const KLPixelBuffer& source, const KLPixelBuffer& destination, bool clockwise);

// 8-bit only: counts[v] = how many pixels have the value v.
void BuildHistogram(const KLPixelBuffer& pixels, uint32_t counts[256]);
// counts[v] += how many of the n bytes are v.
void CountBytes(const uint8_t* bytes, size_t n, uint32_t counts[256]);
