#pragma once

// The raw bitmap ("rbmp") file: a bitmap's memory as it stands behind a 16-byte header of four
// unsigned 32-bit little-endian numbers: width, height, bytes per row (padding included) and bytes
// per pixel (4: A, R, G, B premultiplied; 1: gray). Then height rows of exactly bytes-per-row bytes,
// top row first. No magic number, version or checksum.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Classes/imaging/KLPixelBuffer.h"
#include "Platform/base/ErrorOr.h"

constexpr size_t KLRawBitmapHeaderSize = 16;

struct KLRawBitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerRow = 0;
  uint32_t bytesPerPixel = 0;
  KLPixelStorage pixels;  // height × bytesPerRow bytes

  KLPixelBuffer buffer() const { return {pixels.get(), width, height, bytesPerRow, bytesPerPixel}; }
};

// Reads a file. A file is refused (an Error that says why) when it cannot be read, its
// bytes per pixel is not 1 or 4, it has no pixels (width or height 0), a row is longer than its
// stride, a size is beyond what a drawing context takes (2^31 - 1), or it is shorter than its
// header says. Bytes after the last row are
// ignored. A stride that is not a multiple of 4 (never written by us) is widened to one: rows are
// kept, only the padding grows.
base::ErrorOr<KLRawBitmap> ReadRawBitmapFile(const std::string& path);
// The same from bytes in memory.
base::ErrorOr<KLRawBitmap> DecodeRawBitmap(std::span<const uint8_t> bytes);

// The file's bytes for pixels (bytes per pixel 1 or 4); empty when they cannot be stored.
std::vector<uint8_t> EncodeRawBitmap(const KLPixelBuffer& pixels);

// Writes the file (replacing any old one whole: a crash leaves the old file or the new one).
base::ErrorOr<void> WriteRawBitmapFile(const std::string& path, const KLPixelBuffer& pixels);
