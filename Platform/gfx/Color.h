#pragma once

// A colour as drawing takes it: red, green, blue and alpha in 0..1, not premultiplied. A gray colour
// is one with red = green = blue.

#include <cstdint>

namespace gfx {

struct Color {
  float red = 0, green = 0, blue = 0, alpha = 1;

  static constexpr Color rgb(float r, float g, float b, float a = 1) { return {r, g, b, a}; }
  static constexpr Color gray(float level, float a = 1) { return {level, level, level, a}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color white() { return {1, 1, 1, 1}; }

  // The premultiplied pixel as bytes A, R, G, B read as a little-endian 32-bit word (A lowest).
  uint32_t premultipliedPixel() const;

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace gfx
