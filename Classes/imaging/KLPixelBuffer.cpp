#include "Classes/imaging/KLPixelBuffer.h"

#include <sys/mman.h>

#include <cstdint>

void ReleaseImageData(void* info, const void* data, size_t size) { std::free(const_cast<void*>(data)); }

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
// From this size a full-size picture is drawn into fresh memory, and taking its pages one 4 KiB fault
// at a time costs as much as the drawing (about a third of a turned photo's time).
constexpr size_t kHugePagesFrom = size_t(8) << 20;
}  // namespace

KLPixelStorage AllocatePixels(size_t bytes) {
  // calloc gives fresh pages from the system for large buffers: zero without a pass over them.
  KLPixelStorage storage(static_cast<uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1)));
  if (storage && bytes >= kHugePagesFrom) {
    // Large pages for the whole 2 MiB spans inside the buffer, where the system offers them.
    const uintptr_t start = (uintptr_t(storage.get()) + kHugePage - 1) / kHugePage * kHugePage;
    const uintptr_t end = (uintptr_t(storage.get()) + bytes) / kHugePage * kHugePage;
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  return storage;
}
