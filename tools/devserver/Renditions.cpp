#include "tools/devserver/Renditions.h"

#include <stdexcept>

#include "Platform/base/Files.h"
#include "Platform/base/Paths.h"
#include "Platform/gfx/Codecs.h"
#include "tools/devserver/PictureScaler.h"

namespace devserver {

Renditions::Renditions(std::string folder) : folder_(std::move(folder)) {
  if (!base::files::createDirectories(folder_)) throw std::runtime_error("cannot create " + folder_);
}

std::optional<std::vector<uint8_t>> Renditions::jpeg(int64_t assetID, const std::string& originalPath,
                                                     int size) {
  const std::string folder = base::paths::join(folder_, std::to_string(assetID));
  const std::string path = base::paths::join(folder, std::to_string(size) + ".jpg");
  if (auto cached = base::files::read(path)) return cached;

  std::lock_guard<std::mutex> guard(making_);
  if (auto cached = base::files::read(path)) return cached;
  gfx::DecodeOptions options;
  options.minimumLongestSide = size;
  auto decoded = gfx::decodeImageFile(originalPath, options);
  if (!decoded) return std::nullopt;
  gfx::ImageRef scaled = scaleToLongerSide(*decoded.value(), size);
  std::optional<std::vector<uint8_t>> bytes = gfx::encodeJpeg(*scaled, 0.85f);
  if (!bytes || !base::files::createDirectories(folder) ||
      !base::files::writeAtomically(path, std::span<const uint8_t>(*bytes), 0644))
    return std::nullopt;
  return bytes;
}

}  // namespace devserver
