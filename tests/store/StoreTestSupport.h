#pragma once

// Pictures and folders for the cache tests.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/base/RunLoop.h"
#include "Platform/base/Value.h"
#include "Platform/gfx/Codecs.h"
#include "Platform/gfx/Image.h"

namespace klt {

// A JPEG of a width × height grey picture, padded with zero bytes after its end to at least
// `bytes` bytes (decoders stop at the end-of-image marker), so tests can fill a byte budget.
inline base::Data jpegPicture(int width, int height, size_t bytes = 0) {
  auto pixels = std::make_unique<uint8_t[]>(size_t(width) * height * 4);
  for (int i = 0; i < width * height; ++i) {
    pixels[i * 4] = 255;
    pixels[i * 4 + 1] = pixels[i * 4 + 2] = pixels[i * 4 + 3] = static_cast<uint8_t>(i * 7);
  }
  auto image =
      gfx::Image::create(std::move(pixels), {width, height, size_t(width) * 4, gfx::PixelFormat::Argb32},
                         gfx::Orientation::Up, true);
  base::Data data = *gfx::encodeJpeg(*image, 0.8f);
  if (data.size() < bytes) data.resize(bytes, 0);
  return data;
}

// Runs the tasks the main loop holds now (the caches write their index files there).
inline void drainMainLoop() {
  while (base::RunLoop::main().runPending() > 0) {
  }
}

// Runs the main loop until predicate() holds (10 seconds at most), checking it every few milliseconds
// too: for work of another thread that posts nothing to the loop, such as an index file written.
inline bool runUntilPolling(const std::function<bool()>& predicate) {
  auto poll = base::Timer::schedule(std::chrono::milliseconds(5), true, [](base::Timer&) {});
  bool held = base::RunLoop::main().runUntil(predicate, std::chrono::seconds(10));
  poll->invalidate();
  return held;
}

}  // namespace klt
