#pragma once

// Albums and album groups of an account. A group holds albums (their parent_id names it); an album
// holds photos. A group's photos are those of its albums.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/devserver/Database.h"

namespace devserver {

struct Album {
  int64_t id = 0;
  int64_t accountID = 0;
  std::optional<int64_t> parentID;
  bool isGroup = false;
  std::string title;
  bool isPublic = true;
  std::optional<int64_t> coverAssetID;
  int64_t assetCount = 0;
  int64_t createdAt = 0;
};

struct NewAlbum {
  std::string title;
  bool isGroup = false;
  bool isPublic = true;
  std::optional<int64_t> parentID;  // must be a group of the same account
};

struct AlbumPage {
  std::vector<Album> albums;
  int64_t totalCount = 0;
};

class AlbumStore {
 public:
  explicit AlbumStore(Database& database) : db_(database) {}

  Album create(int64_t accountID, const NewAlbum& album);
  std::optional<Album> find(int64_t accountID, int64_t albumID);
  // The account's albums and groups in the order they were made.
  AlbumPage list(int64_t accountID, int64_t pageNumber, int64_t pageSize);
  // Puts photos in an album (those in it already stay where they are).
  void addAssets(int64_t albumID, const std::vector<int64_t>& assetIDs);
  void setCover(int64_t albumID, int64_t assetID);
  bool contains(const Album& album, int64_t assetID);

 private:
  Database& db_;
};

}  // namespace devserver
