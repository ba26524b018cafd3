// JPEG files from outside (picked photos, downloaded renditions, cache files), with their EXIF
// segment: decoding either succeeds with consistent pixels or fails cleanly.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Platform/gfx/Codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  gfx::DecodeOptions options;
  options.maxPixels = 1'000'000;  // keep single runs small; the limit check itself is exercised
  options.minimumLongestSide = size % 2 ? 0 : 64;  // also the reduced decode
  auto decoded = gfx::decodeJpeg(bytes, options);
  if (decoded) {
    const gfx::Image& image = *decoded.value();
    // Touch every pixel: a short buffer shows up under the address sanitizer.
    unsigned sum = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width() * 4; ++x) sum += image.row(y)[x];
    (void)sum;
    if (image.width() * image.height() <= 4096) (void)gfx::encodeJpeg(image, 0.5f);
  }
  (void)gfx::readExifOrientation(bytes);
  return 0;
}
