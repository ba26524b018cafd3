#include "Classes/store/KLAlbum.h"

#include <limits>

#include "Classes/store/KLSizes.h"

namespace {
constexpr const char* kHref = "href";
constexpr const char* kAlbumID = "albumID";
constexpr const char* kTitle = "title";
constexpr const char* kAccountID = "accountID";
constexpr const char* kAssetCount = "assetCount";

std::optional<std::string> stringEntry(const base::Dictionary& d, const char* key) {
  auto it = d.find(key);
  if (it == d.end()) return std::nullopt;
  return it->second.toString();
}

char32_t foldASCII(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
}  // namespace

KLAlbum::KLAlbum(const base::Dictionary& momento)
    : href(stringEntry(momento, kHref)),
      albumID(stringEntry(momento, kAlbumID)),
      title(stringEntry(momento, kTitle)),
      accountID(stringEntry(momento, kAccountID)) {
  if (auto it = momento.find(kAssetCount); it != momento.end()) {
    auto count = it->second.toInteger().value_or(0);
    if (count < 0 || count > std::numeric_limits<int32_t>::max()) count = 0;
    assetCount = static_cast<int32_t>(count);
  }
}

base::Dictionary KLAlbum::momento() const {
  base::Dictionary d;
  if (href) d[kHref] = *href;
  if (albumID) d[kAlbumID] = *albumID;
  if (title) d[kTitle] = *title;
  if (accountID) d[kAccountID] = *accountID;
  d[kAssetCount] = assetCount;
  return d;
}

uint32_t KLAlbum::calculateSize() const {
  return 44 + SizeOfNSString(href) + SizeOfNSString(albumID) + SizeOfNSString(personalDomain) +
         SizeOfNSString(aclRead) + SizeOfNSString(title) + SizeOfNSString(parentID) +
         SizeOfNSString(thumbnailAssetID) + SizeOfNSString(accountID);
}

bool KLAlbum::isEqual(const KLAlbum& other) const {
  if (this == &other) return true;
  return albumID && other.albumID && *albumID == *other.albumID;
}

int KLAlbumCompareTitle(const KLAlbum& a, const KLAlbum& b) {
  const std::string& x = a.title ? *a.title : std::string();
  const std::string& y = b.title ? *b.title : std::string();
  size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    char32_t cx = foldASCII(static_cast<unsigned char>(x[i]));
    char32_t cy = foldASCII(static_cast<unsigned char>(y[i]));
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}
