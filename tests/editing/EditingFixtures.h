#pragma once
// Small pictures for the editing tests, written and read as the stored bytes A, R, G, B, and a probe
// operation that tells which renders ran and can hold one on its worker.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/editing/KLEditOperation.h"
#include "Classes/imaging/KLBitmapContext.h"

namespace kle {

struct Argb {
  uint8_t a, r, g, b;
  friend bool operator==(const Argb&, const Argb&) = default;
};

inline Argb pixelAt(const KLBitmapContext& context, size_t x, size_t y) {
  const uint8_t* p = context.data() + y * context.bytesPerRow() + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline void setPixel(KLBitmapContext& context, size_t x, size_t y, Argb v) {
  uint8_t* p = context.data() + y * context.bytesPerRow() + x * 4;
  p[0] = v.a, p[1] = v.r, p[2] = v.g, p[3] = v.b;
}

inline std::unique_ptr<KLBitmapContext> makePicture(size_t width, size_t height,
                                                    const std::function<Argb(size_t, size_t)>& pixel) {
  auto context = std::make_unique<KLBitmapContext>(gfx::Size{float(width), float(height)});
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x) setPixel(*context, x, y, pixel(x, y));
  return context;
}

// An opaque picture whose every pixel (x, y < 4096) differs from every other.
inline Argb uniquePixel(size_t x, size_t y) {
  return {255, uint8_t(x & 255), uint8_t(y & 255), uint8_t(((x >> 8) << 4) | (y >> 8))};
}

inline std::unique_ptr<KLBitmapContext> uniquePicture(size_t width, size_t height) {
  return makePicture(width, height, uniquePixel);
}

// uniquePicture as an image, tagged with an orientation.
inline gfx::ImageRef uniqueImage(size_t width, size_t height,
                                 gfx::Orientation orientation = gfx::Orientation::Up) {
  return uniquePicture(width, height)->detachImage()->withOrientation(orientation);
}

inline std::unique_ptr<KLBitmapContext> flatPicture(size_t width, size_t height, Argb v) {
  return makePicture(width, height, [v](size_t, size_t) { return v; });
}

inline bool samePixels(const KLBitmapContext& a, const KLBitmapContext& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (size_t y = 0; y < a.height(); ++y)
    if (std::memcmp(a.data() + y * a.bytesPerRow(), b.data() + y * b.bytesPerRow(), a.width() * 4) != 0)
      return false;
  return true;
}

// Shared by a probe operation and its snapshot copies: what they applied, and a gate that holds the
// next apply() until the test opens it.
struct Probe {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> applied;
  bool holdNext = false;
  bool held = false;
  bool open = false;

  bool waitUntilHeld() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; });
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
  // What has been applied so far, while renders may still be running.
  std::vector<int> appliedSoFar() {
    std::lock_guard lock(mutex);
    return applied;
  }
};

// Paints the whole picture in a red level equal to its value.
class ProbeOperation : public KLCopyableOperation<ProbeOperation> {
 public:
  explicit ProbeOperation(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
  int value = 0;

  void apply(KLBitmapContext& context, float) override {
    {
      std::unique_lock lock(probe_->mutex);
      probe_->applied.push_back(value);
      if (probe_->holdNext) {
        probe_->holdNext = false;
        probe_->held = true;
        probe_->changed.notify_all();
        probe_->changed.wait(lock, [&] { return probe_->open; });
      }
    }
    for (size_t y = 0; y < context.height(); ++y)
      for (size_t x = 0; x < context.width(); ++x) setPixel(context, x, y, paint(value));
  }
  static Argb paint(int value) { return {255, uint8_t(value), 0, 0}; }

 private:
  std::shared_ptr<Probe> probe_;
};

}  // namespace kle
