#pragma once

// Small helpers of the drawing tests: an owned pixel buffer with its context, and pixel words.

#include <cstdint>
#include <cstring>
#include <memory>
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

}  // namespace klt
