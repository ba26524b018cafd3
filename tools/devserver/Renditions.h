#pragma once

// Renditions of photos: JPEG files whose longer side has a given length, made on first request from the
// original and kept as DIR/renditions/ASSET/SIZE.jpg.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

class Renditions {
 public:
  static constexpr int kSmallestSize = 16;
  static constexpr int kLargestSize = 2048;

  explicit Renditions(std::string folder);

  // nullopt when the original cannot be read or decoded, or the rendition cannot be written.
  std::optional<std::vector<uint8_t>> jpeg(int64_t assetID, const std::string& originalPath, int size);

 private:
  std::string folder_;
  std::mutex making_;  // one rendition is made at a time, so two requests never make the same file
};

}  // namespace devserver
