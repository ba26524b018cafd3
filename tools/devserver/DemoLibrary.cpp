/*
 * Fills the demo account. Pictures come from JPEG files in a folder, or from six rendered
 * gradients when none qualify. Each picture is stored through service.assets with its decoded size
 * and a caption taken from the file name. Five albums are created, and each stored photo goes into
 * Landscapes and into one of Forest, Water and Private notes in turn. An album's cover is the
 * first photo it receives, and the Nature group finally takes Forest's cover. A picture that fails
 * to decode is skipped and does not take a turn in the rotation.
 */
#include "tools/devserver/DemoLibrary.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "Platform/base/Files.h"
#include "Platform/gfx/Codecs.h"

namespace devserver {

namespace {

constexpr size_t kMostPhotos = 8;

struct Picture {
  std::string fileName;
  std::vector<uint8_t> bytes;
};

std::vector<Picture> photographs(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  // The error_code overload yields no entries for a missing or unreadable folder instead of
  // throwing, which leaves the list empty and leads to the gradient fallback.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    // The extension match is case-sensitive, so "photo.JPG" is not picked up.
    std::string extension = entry.path().extension().string();
    if (entry.is_regular_file(error) && (extension == ".jpg" || extension == ".jpeg"))
      paths.push_back(entry.path().string());
  }
  // Sorting makes the choice independent of directory order, so the same folder always yields the
  // same first eight.
  std::sort(paths.begin(), paths.end());
  std::vector<Picture> pictures;
  for (const std::string& path : paths) {
    // Only files that were read and detected as JPEG count toward the cap; unreadable or
    // mislabelled files do not use a slot.
    if (pictures.size() == kMostPhotos) break;
    if (auto bytes = base::files::read(path);
        bytes && gfx::detectImageFileType(*bytes) == gfx::ImageFileType::Jpeg)
      pictures.push_back({std::filesystem::path(path).filename().string(), std::move(*bytes)});
  }
  return pictures;
}

// Diagonal gradients between two colours, 960 × 640.
std::vector<Picture> gradients() {
  // Each row holds a start colour (first three values) and an end colour (last three values).
  const uint8_t colours[6][6] = {{20, 60, 140, 240, 200, 90},  {10, 110, 40, 230, 240, 180},
                                 {120, 20, 60, 250, 170, 60},  {30, 30, 30, 200, 220, 250},
                                 {80, 40, 140, 250, 120, 160}, {0, 90, 110, 250, 250, 210}};
  const int width = 960, height = 640;
  std::vector<Picture> pictures;
  for (int n = 0; n < 6; ++n) {
    const size_t stride = static_cast<size_t>(width) * 4;
    auto pixels = std::make_unique<uint8_t[]>(stride * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // t grows from 0 at the top-left corner to nearly 1 at the bottom-right; at the centre
        // (480, 320) it is (0.5 + 0.5) / 2 = 0.5.
        double t = (static_cast<double>(x) / width + static_cast<double>(y) / height) / 2;
        uint8_t* pixel = pixels.get() + y * stride + x * 4;
        // The first of each pixel's four bytes is fixed at 255, and the next three take the
        // blended channels.
        pixel[0] = 255;
        for (int c = 0; c < 3; ++c)
          pixel[1 + c] = static_cast<uint8_t>(colours[n][c] * (1 - t) + colours[n][3 + c] * t);
      }
    gfx::ImageRef image =
        gfx::Image::create(std::move(pixels), {width, height, stride, gfx::PixelFormat::Argb32}, {}, true);
    // A picture that fails to encode is dropped, so fewer than six gradients can come back.
    if (auto bytes = gfx::encodeJpeg(*image, 0.9f))
      pictures.push_back({"gradient-" + std::to_string(n + 1) + ".jpg", std::move(*bytes)});
  }
  return pictures;
}

std::optional<Asset> addPhoto(Service& service, int64_t accountID, const Picture& picture) {
  auto decoded = gfx::decodeImage(picture.bytes);
  if (!decoded) return std::nullopt;
  Asset asset;
  asset.accountID = accountID;
  asset.fileName = picture.fileName;
  asset.contentType = "image/jpeg";
  asset.width = static_cast<int>(decoded.value()->size().width);
  asset.height = static_cast<int>(decoded.value()->size().height);
  // "IMG_1.jpg" gives the caption "IMG_1"; a name without a dot gives npos, which keeps the whole
  // name.
  std::string name = picture.fileName.substr(0, picture.fileName.rfind('.'));
  asset.meta.caption = name;
  asset.meta.origin = "klmobile-devserver seed";
  return service.assets.create(asset, picture.bytes).asset;
}

}  // namespace

void addDemoLibrary(Service& service, int64_t accountID, const std::string& photoFolder) {
  std::vector<Picture> pictures = photographs(photoFolder);
  if (pictures.empty()) {
    std::fprintf(stderr, "klmobile-devserver: no photographs in %s; the demo account gets gradients\n",
                 photoFolder.c_str());
    pictures = gradients();
  }
  // Forest and Water name Nature as their parent, so Nature must exist before they are created.
  Album landscapes = service.albums.create(accountID, {"Landscapes", false, true, std::nullopt});
  Album nature = service.albums.create(accountID, {"Nature", true, true, std::nullopt});
  Album forest = service.albums.create(accountID, {"Forest", false, true, nature.id});
  Album water = service.albums.create(accountID, {"Water", false, true, nature.id});
  Album notes = service.albums.create(accountID, {"Private notes", false, false, std::nullopt});
  const Album* spread[] = {&forest, &water, &notes};

  size_t index = 0;
  for (const Picture& picture : pictures) {
    std::optional<Asset> asset = addPhoto(service, accountID, picture);
    if (!asset) continue;
    // The index advances only for stored photos: with eight, Forest gets the 1st, 4th and 7th,
    // Water the 2nd, 5th and 8th, and Private notes the 3rd and 6th.
    const Album& other = *spread[index++ % 3];
    for (const Album* album : {static_cast<const Album*>(&landscapes), &other}) {
      service.albums.addAssets(album->id, {asset->id});
      // The album is read back from the store because the local copies never see a cover change,
      // so only the first photo an album receives becomes its cover.
      if (!service.albums.find(accountID, album->id)->coverAssetID)
        service.albums.setCover(album->id, asset->id);
    }
  }
  // Nature holds no photos of its own, so it borrows Forest's cover; if no photo was stored,
  // Forest has no cover and nothing is set.
  if (auto forestNow = service.albums.find(accountID, forest.id); forestNow && forestNow->coverAssetID)
    service.albums.setCover(nature.id, *forestNow->coverAssetID);
}

}  // namespace devserver
