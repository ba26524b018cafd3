// PNG files from outside (resources, picked pictures): decoding either succeeds with consistent,
// validly premultiplied pixels or fails cleanly; what decodes encodes and decodes the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Platform/gfx/Codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gfx::DecodeOptions options;
  options.maxPixels = 4'000'000;
  auto decoded = gfx::decodePng(std::span<const uint8_t>(data, size), options);
  if (!decoded) return 0;
  const gfx::Image& image = *decoded.value();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const uint8_t* p = image.row(y) + x * 4;
      if (p[1] > p[0] || p[2] > p[0] || p[3] > p[0]) abort();  // colour above alpha
    }
  if (image.width() * image.height() <= 65536) {
    auto png = gfx::encodePng(image);
    if (!png) abort();
    auto again = gfx::decodePng(*png);
    if (!again) abort();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width() * 4; ++x)
        if (again.value()->row(y)[x] != image.row(y)[x]) abort();
  }
  return 0;
}
