#pragma once

// Pictures for the upload tests: opaque, filled with one colour.

#include <cstdint>
#include <cstring>
#include <memory>

#include "Platform/gfx/Image.h"

namespace klt {

inline gfx::ImageRef solidPicture(int width, int height, uint8_t red = 200,
                                  gfx::Orientation tag = gfx::Orientation::Up) {
  const size_t stride = static_cast<size_t>(width) * 4;
  auto pixels = std::make_unique<uint8_t[]>(stride * static_cast<size_t>(height));
  for (size_t i = 0; i < stride * static_cast<size_t>(height); i += 4) {
    pixels[i] = 255;
    pixels[i + 1] = red;
    pixels[i + 2] = 90;
    pixels[i + 3] = 30;
  }
  return gfx::Image::create(std::move(pixels), {width, height, stride, gfx::PixelFormat::Argb32}, tag, true);
}

}  // namespace klt
