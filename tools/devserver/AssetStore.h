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

// What an upload's idempotency key records: the key the client sent and the digest of the photo's
// bytes (SHA-256, hexadecimal), so that a key sent again with another file is told apart.
struct UploadKey {
  std::string key;
  std::string contentDigest;
};

// A photo an upload created, or found again by its key.
struct KeyedAsset {
  Asset asset;
  std::string contentDigest;  // of the upload that created it; empty without a key
};

struct AssetPage {
  std::vector<Asset> assets;
  int64_t totalCount = 0;
};

class AssetStore {
 public:
  AssetStore(Database& database, std::string originalsFolder);

  // Writes the original, then the record, its place in each album and its key, in one transaction;
  // throws when any of it fails. When the key names a photo of the account already (an upload and its
  // own retry at the same time), nothing is written and that photo is answered.
  KeyedAsset create(const Asset& asset, const std::vector<uint8_t>& bytes,
                    const std::vector<int64_t>& albumIDs = {}, const std::optional<UploadKey>& key = {});
  std::optional<Asset> find(int64_t accountID, int64_t assetID);
  // The photo an upload of the account with this key created; nullopt when the key is new, or its
  // photo is gone (the key went with it).
  std::optional<KeyedAsset> findByKey(int64_t accountID, const std::string& key);
  AssetPage listOfAccount(int64_t accountID, int64_t pageNumber, int64_t pageSize);
  AssetPage listOfAlbum(const Album& album, int64_t pageNumber, int64_t pageSize);
  std::string originalPath(const Asset& asset) const;

 private:
  // The same with the database locked.
  std::optional<KeyedAsset> findByKeyLocked(int64_t accountID, const std::string& key);
  AssetPage listWhere(const std::string& where, int64_t id, int64_t pageNumber, int64_t pageSize);

  Database& db_;
  std::string originals_;
};

}  // namespace devserver
