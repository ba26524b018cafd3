#pragma once

// Raw pixel memory as the image code passes it around: an owned, zero-filled allocation and a
// non-owning view of rows over it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Platform/base/UniqueCPtr.h"

// Frees pixel memory obtained from AllocatePixels (also the release function of images made over it).
void ReleaseImageData(void* info, const void* data, size_t size);

using KLPixelStorage = base::UniqueCPtr<uint8_t, std::free>;

// `bytes` zero-filled bytes, 16-byte aligned; nullptr when the memory cannot be had.
KLPixelStorage AllocatePixels(size_t bytes);

// Rows of pixels: `height` rows `bytesPerRow` apart, each with `width` pixels of `bytesPerPixel`
// bytes (1: gray; 4: A, R, G, B premultiplied) followed by padding.
struct KLPixelBuffer {
  uint8_t* data = nullptr;
  size_t width = 0;
  size_t height = 0;
  size_t bytesPerRow = 0;
  size_t bytesPerPixel = 0;

  uint8_t* row(size_t y) const { return data + y * bytesPerRow; }
  size_t rowBytes() const { return width * bytesPerPixel; }  // without the padding
};
