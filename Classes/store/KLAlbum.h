#pragma once

// An album or an album group of the online account. Two records are the same album when their
// album ids are equal; the hash follows the album id.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/base/Value.h"

class KLAlbum {
 public:
  enum class Type : int32_t { Album = 0, AlbumGroup = 1 };

  KLAlbum() = default;
  KLAlbum(std::optional<std::string> href, std::optional<std::string> albumID)
      : href(std::move(href)), albumID(std::move(albumID)) {}
  // Restores href, albumID, title, accountID and assetCount from a memento, nothing else.
  explicit KLAlbum(const base::Dictionary& momento);

  // The five fields that identify an album to the settings and the upload records; a field that is
  // not set has no entry.
  base::Dictionary momento() const;

  bool isSharable() const { return aclRead == "+public"; }
  // Bytes this record is counted as in the caches: 44 plus the size of each string field.
  uint32_t calculateSize() const;

  bool isEqual(const KLAlbum& other) const;
  size_t hash() const { return albumID ? std::hash<std::string>{}(*albumID) : 0; }

  std::optional<std::string> href;
  std::optional<std::string> albumID;
  std::optional<std::string> personalDomain;
  std::optional<std::string> aclRead;  // "+public" for a public album
  std::optional<std::string> title;
  Type albumType = Type::Album;
  int32_t assetCount = 0;
  std::optional<std::string> parentID;  // the containing album group; empty or unset at top level
  std::optional<std::string> thumbnailAssetID;
  std::optional<std::string> accountID;
};

inline bool operator==(const KLAlbum& a, const KLAlbum& b) { return a.isEqual(b); }

template <>
struct std::hash<KLAlbum> {
  size_t operator()(const KLAlbum& album) const { return album.hash(); }
};

// Case-insensitive order (Unicode case folding) of two albums' titles (negative, 0, positive): the
// order of every album list.
int KLAlbumCompareTitle(const KLAlbum& a, const KLAlbum& b);
