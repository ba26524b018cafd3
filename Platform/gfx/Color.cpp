/*
 * Packs a non-premultiplied float colour into one premultiplied 32-bit pixel. Alpha is clamped,
 * and each colour byte is capped at alpha.
 */
#include "Platform/gfx/Color.h"

#include <algorithm>
#include <cmath>

namespace gfx {
namespace {
uint32_t toByte(float v) {
  if (!(v > 0)) return 0;  // also NaN
  return uint32_t(std::lround(std::min(v, 1.0f) * 255.0f));
}
}  // namespace

uint32_t Color::premultipliedPixel() const {
  float a = std::clamp(std::isnan(alpha) ? 0.0f : alpha, 0.0f, 1.0f);
  uint32_t A = toByte(a);
  // The cap matters for out-of-range channels: red 2 at alpha 0.5 gives toByte(1.0) = 255, but A
  // is 128, so R becomes 128.
  uint32_t R = std::min(toByte(red * a), A);
  uint32_t G = std::min(toByte(green * a), A);
  uint32_t B = std::min(toByte(blue * a), A);
  return A | R << 8 | G << 16 | B << 24;
}

}  // namespace gfx
