#include "tools/devserver/PictureScaler.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Platform/gfx/PixelKernels.h"

namespace devserver {

namespace {

size_t alignedStride(int width) { return (static_cast<size_t>(width) * 4 + 15) & ~size_t{15}; }

// Bilinear resampling of Argb32 rows, pixel centres mapped onto pixel centres.
gfx::ImageRef bilinear(const uint8_t* src, size_t srcStride, int srcWidth, int srcHeight, int width,
                       int height, gfx::Orientation orientation) {
  const size_t stride = alignedStride(width);
  auto pixels = std::make_unique<uint8_t[]>(stride * static_cast<size_t>(height));
  const double scaleX = static_cast<double>(srcWidth) / width;
  const double scaleY = static_cast<double>(srcHeight) / height;
  for (int y = 0; y < height; ++y) {
    double sy = std::clamp((y + 0.5) * scaleY - 0.5, 0.0, srcHeight - 1.0);
    int y0 = static_cast<int>(sy);
    int y1 = std::min(y0 + 1, srcHeight - 1);
    double fy = sy - y0;
    const uint8_t* row0 = src + static_cast<size_t>(y0) * srcStride;
    const uint8_t* row1 = src + static_cast<size_t>(y1) * srcStride;
    uint8_t* out = pixels.get() + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      double sx = std::clamp((x + 0.5) * scaleX - 0.5, 0.0, srcWidth - 1.0);
      int x0 = static_cast<int>(sx);
      int x1 = std::min(x0 + 1, srcWidth - 1);
      double fx = sx - x0;
      for (int c = 0; c < 4; ++c) {
        double top = row0[x0 * 4 + c] * (1 - fx) + row0[x1 * 4 + c] * fx;
        double bottom = row1[x0 * 4 + c] * (1 - fx) + row1[x1 * 4 + c] * fx;
        out[x * 4 + c] = static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
      }
    }
  }
  return gfx::Image::create(std::move(pixels), {width, height, stride, gfx::PixelFormat::Argb32},
                            orientation);
}

}  // namespace

gfx::ImageRef scaleToLongerSide(const gfx::Image& image, int longerSide) {
  const int sourceLonger = std::max(image.width(), image.height());
  const double scale = static_cast<double>(longerSide) / sourceLonger;
  const int width = std::max(1, static_cast<int>(std::lround(image.width() * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(image.height() * scale)));

  const int factor = std::max(1, sourceLonger / (2 * longerSide));
  if (factor == 1)
    return bilinear(image.data(), image.stride(), image.width(), image.height(), width, height,
                    image.orientation());
  const int reducedWidth = (image.width() + factor - 1) / factor;
  const int reducedHeight = (image.height() + factor - 1) / factor;
  const size_t reducedStride = alignedStride(reducedWidth);
  auto reduced = std::make_unique<uint8_t[]>(reducedStride * static_cast<size_t>(reducedHeight));
  gfx::kernels::boxReduceArgb(image.data(), image.stride(), image.width(), image.height(), factor, factor,
                              reduced.get(), reducedStride);
  return bilinear(reduced.get(), reducedStride, reducedWidth, reducedHeight, width, height,
                  image.orientation());
}

}  // namespace devserver
