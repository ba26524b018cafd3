#pragma once

// Small helpers of the drawing tests: an owned pixel buffer with its context, and pixel words.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Platform/gfx/Context.h"
#include "Platform/gfx/Image.h"

namespace klt {

// The word of bytes A, R, G, B (as read from memory on a little-endian machine).
constexpr uint32_t argb(unsigned a, unsigned r, unsigned g, unsigned b) {
  return a | r << 8 | g << 16 | b << 24;
}

class Canvas {
 public:
  Canvas(int width, int height, gfx::PixelFormat format = gfx::PixelFormat::Argb32)
      : width_(width),
        height_(height),
        format_(format),
        stride_((size_t(width) * gfx::bytesPerPixel(format) + 15) / 16 * 16),
        pixels_(stride_ * height + 16, 0),
        context_(std::make_unique<gfx::Context>(aligned(), width, height, stride_, format)) {}

  gfx::Context& context() { return *context_; }
  uint8_t* data() { return aligned(); }
  size_t stride() const { return stride_; }
  size_t rowBytes() const { return size_t(width_) * gfx::bytesPerPixel(format_); }
  int width() const { return width_; }
  int height() const { return height_; }

  // x, y in memory order (row 0 at the top).
  uint32_t pixel(int x, int y) {
    uint32_t p;
    std::memcpy(&p, aligned() + size_t(y) * stride_ + size_t(x) * 4, 4);
    return p;
  }
  uint8_t gray(int x, int y) { return aligned()[size_t(y) * stride_ + x]; }
  void setPixel(int x, int y, uint32_t p) {
    std::memcpy(aligned() + size_t(y) * stride_ + size_t(x) * 4, &p, 4);
  }
  void setGray(int x, int y, uint8_t g) { aligned()[size_t(y) * stride_ + x] = g; }

  // A copy of the pixels as an image.
  gfx::ImageRef image() { return gfx::Image::copy(aligned(), {width_, height_, stride_, format_}); }

 private:
  uint8_t* aligned() {
    auto p = reinterpret_cast<uintptr_t>(pixels_.data());
    return pixels_.data() + ((16 - p % 16) % 16);
  }
  int width_, height_;
  gfx::PixelFormat format_;
  size_t stride_;
  std::vector<uint8_t> pixels_;
  std::unique_ptr<gfx::Context> context_;
};

// Premultiplied pixels over the whole range: alpha 0 and 255 often, colour never above alpha.
inline void fillRandomPremultiplied(Canvas& canvas, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) {
      unsigned kind = rng() % 4;
      unsigned a = kind == 0 ? 255 : kind == 1 ? 0 : rng() % 256;
      auto c = [&] { return a == 0 ? 0u : unsigned(rng() % (a + 1)); };
      canvas.setPixel(x, y, argb(a, c(), c(), c()));
    }
}

// The same size and the same bytes in every row (padding aside).
inline ::testing::AssertionResult sameBytes(Canvas& a, Canvas& b) {
  if (a.width() != b.width() || a.height() != b.height())
    return ::testing::AssertionFailure() << "sizes differ";
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.data() + size_t(y) * a.stride(), b.data() + size_t(y) * b.stride(), a.rowBytes()) != 0)
      return ::testing::AssertionFailure() << "row " << y << " differs";
  return ::testing::AssertionSuccess();
}

}  // namespace klt
