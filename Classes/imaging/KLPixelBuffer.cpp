#include "Classes/imaging/KLPixelBuffer.h"

void ReleaseImageData(void* info, const void* data, size_t size) { std::free(const_cast<void*>(data)); }

KLPixelStorage AllocatePixels(size_t bytes) {
  // calloc gives fresh pages from the system for large buffers: zero without a pass over them.
  return KLPixelStorage(static_cast<uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1)));
}
