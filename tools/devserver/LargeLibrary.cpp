#include "tools/devserver/LargeLibrary.h"

#include <cstdio>
#include <memory>

#include "Platform/gfx/Codecs.h"

namespace devserver {

namespace {

// A 96 × 64 picture of one colour per photo, so that every photo differs.
std::vector<uint8_t> smallPicture(int n) {
  const int width = 96, height = 64;
  const size_t stride = static_cast<size_t>(width) * 4;
  auto pixels = std::make_unique<uint8_t[]>(stride * height);
  for (size_t i = 0; i < stride * height; i += 4) {
    pixels[i] = 255;
    pixels[i + 1] = static_cast<uint8_t>(n * 37);
    pixels[i + 2] = static_cast<uint8_t>(n * 11);
    pixels[i + 3] = static_cast<uint8_t>(n);
  }
  gfx::ImageRef image =
      gfx::Image::create(std::move(pixels), {width, height, stride, gfx::PixelFormat::Argb32}, {}, true);
  return gfx::encodeJpeg(*image, 0.8f).value_or(std::vector<uint8_t>{});
}

}  // namespace

void addLargeLibrary(Service& service, int64_t accountID) {
  Album thousand = service.albums.create(accountID, {"Thousand", false, true, std::nullopt});
  for (int i = 1; i < kLargeSeedAlbums; ++i) {
    char title[32];
    std::snprintf(title, sizeof title, "Album %03d", i);
    service.albums.create(accountID, {title, false, true, std::nullopt});
  }
  std::vector<int64_t> photos;
  photos.reserve(kLargeSeedPhotos);
  for (int n = 1; n <= kLargeSeedPhotos; ++n) {
    Asset asset;
    asset.accountID = accountID;
    char name[32];
    std::snprintf(name, sizeof name, "Photo %04d", n);
    asset.fileName = std::string(name) + ".jpg";
    asset.contentType = "image/jpeg";
    asset.width = 96;
    asset.height = 64;
    asset.meta.caption = name;
    asset.meta.origin = "klmobile-devserver seed";
    photos.push_back(service.assets.create(asset, smallPicture(n)).asset.id);
  }
  service.albums.addAssets(thousand.id, photos);
  service.albums.setCover(thousand.id, photos.front());
}

}  // namespace devserver
