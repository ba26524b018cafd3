#pragma once

// Reading and writing JPEG and PNG files.
//
// Decoding always yields Argb32 pixels (premultiplied; gray, palette, 16-bit and CMYK inputs are
// converted) with the orientation tag taken from the file's EXIF orientation (JPEG). Bad input is
// an error value, never a crash: truncated or corrupt data, unknown formats and pictures larger
// than the limits below are refused with an Error whose code is a DecodeError and whose message
// says what went wrong, for logs.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/base/ErrorOr.h"
#include "Platform/gfx/Image.h"

namespace gfx {

enum class DecodeError {
  Unreadable = 1,  // the file could not be opened or read
  UnknownFormat,   // neither JPEG nor PNG
  Corrupt,         // damaged or truncated data
  TooLarge,        // beyond maxSide or maxPixels
};

struct DecodeOptions {
  // When non-zero the decoder may hand back a reduced picture (JPEG: scaled while decoding) whose
  // longer side is still at least this many pixels. The caller scales the rest of the way.
  int minimumLongestSide = 0;
  // Pictures with a side above maxSide or more than maxPixels pixels (as the file declares them)
  // are refused before any pixel memory is allocated.
  int maxSide = 32767;
  int64_t maxPixels = 100'000'000;
};

enum class ImageFileType { Unknown, Jpeg, Png };

// Sniffs the first bytes.
ImageFileType detectImageFileType(std::span<const uint8_t> bytes);

base::ErrorOr<ImageRef> decodeImage(std::span<const uint8_t> bytes, const DecodeOptions& options = {});
base::ErrorOr<ImageRef> decodeImageFile(const std::string& path, const DecodeOptions& options = {});
base::ErrorOr<ImageRef> decodeJpeg(std::span<const uint8_t> bytes, const DecodeOptions& options = {});
base::ErrorOr<ImageRef> decodePng(std::span<const uint8_t> bytes, const DecodeOptions& options = {});

// The EXIF orientation (1..8) of a JPEG file's APP1 segment; nullopt when there is none or it is
// not a valid value.
std::optional<int> readExifOrientation(std::span<const uint8_t> jpegBytes);

// JPEG at quality 0..1 (mapped to 1..100) of the stored pixels; a tag other than Up is written as
// an EXIF orientation, so decoding gives back the same tag. Alpha is dropped: the colour is
// composited over black, as premultiplied pixels already are. nullopt when encoding failed.
std::optional<std::vector<uint8_t>> encodeJpeg(const Image& image, float quality);
// PNG of the stored pixels, alpha un-premultiplied (Gray8 as an 8-bit gray PNG). The orientation
// tag is not stored.
std::optional<std::vector<uint8_t>> encodePng(const Image& image);

}  // namespace gfx
