#pragma once

// Photos: their records in the database and their original files, DIR/originals/ID.jpg or ID.png.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/devserver/AlbumStore.h"
#include "tools/devserver/Database.h"

namespace devserver {

struct AssetMeta {
  std::optional<std::string> caption;
  std::optional<std::string> title;
  std::optional<std::string> latitude;
  std::optional<std::string> longitude;
  std::optional<std::string> origin;
  std::optional<std::string> phoneManufacturer;
  std::optional<std::string> phoneOS;
};

struct Asset {
  int64_t id = 0;
  int64_t accountID = 0;
  std::string fileName;
  std::string contentType;  // image/jpeg or image/png, as the bytes are
  int width = 0;
  int height = 0;
  AssetMeta meta;
  int64_t createdAt = 0;
};

struct AssetPage {
  std::vector<Asset> assets;
  int64_t totalCount = 0;
};

class AssetStore {
 public:
  AssetStore(Database& database, std::string originalsFolder);

  // Writes the original, then the record; throws when either fails.
  Asset create(const Asset& asset, const std::vector<uint8_t>& bytes);
  std::optional<Asset> find(int64_t accountID, int64_t assetID);
  AssetPage listOfAccount(int64_t accountID, int64_t pageNumber, int64_t pageSize);
  AssetPage listOfAlbum(const Album& album, int64_t pageNumber, int64_t pageSize);
  std::string originalPath(const Asset& asset) const;

 private:
  AssetPage listWhere(const std::string& where, int64_t id, int64_t pageNumber, int64_t pageSize);

  Database& db_;
  std::string originals_;
};

}  // namespace devserver
