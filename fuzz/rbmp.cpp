// Raw bitmap files read back from the editing folder ("Original.rbmp").
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "Classes/imaging/KLBitmapContext.h"
#include "Classes/imaging/KLRawBitmapFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bitmap = DecodeRawBitmap(std::span(data, size));
  if (!bitmap) return 0;

  // Every row read must be the file's row, and the bitmap must write out and read back unchanged.
  const size_t fileStride =
      size_t(data[8]) | size_t(data[9]) << 8 | size_t(data[10]) << 16 | size_t(data[11]) << 24;
  const size_t rowBytes = size_t(bitmap->width) * bitmap->bytesPerPixel;
  for (size_t y = 0; y < bitmap->height; ++y)
    if (std::memcmp(bitmap->pixels.get() + y * bitmap->bytesPerRow, data + 16 + y * fileStride, rowBytes) !=
        0)
      __builtin_trap();
  const std::vector<uint8_t> written = EncodeRawBitmap(bitmap->buffer());
  auto again = DecodeRawBitmap(written);
  if (!again || again->bytesPerRow != bitmap->bytesPerRow ||
      std::memcmp(again->pixels.get(), bitmap->pixels.get(), size_t(bitmap->height) * bitmap->bytesPerRow) !=
          0)
    __builtin_trap();

  // The operations on whatever geometry a file can give, for pictures small enough to be quick.
  auto context = KLBitmapContext::bitmapContextWithRawBitmap(std::move(*bitmap));
  if (size_t(context->width()) * context->height() > 1 << 16) return 0;
  context->applyBoxBlur(3.5f, 1.0f);
  context->applyContrast(1.5f);
  if (context->depth() == 8) {
    uint32_t counts[256];
    context->buildHistogram(counts);
  } else {
    const double matrix[20] = {0.5, 0.5, 0, 0, 3, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    context->applyColorMatrix(matrix);
  }
  gfx::ImageRef image = context->copyImage();
  auto gray = KLBitmapContext::bitmapContextWithGrayscaleContext(*context);
  return 0;
}
