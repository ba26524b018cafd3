#include "Classes/store/KLAlbum.h"

#include <limits>
#include <locale>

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

char32_t foldASCII(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Unicode lower case through the C.UTF-8 locale's tables (a locale object of its own, so the
// process's global locale is untouched); ASCII folding where that locale is missing.
char32_t foldCase(char32_t c) {
  static const std::ctype<wchar_t>* ctype = []() -> const std::ctype<wchar_t>* {
    try {
      static const std::locale utf8("C.UTF-8");
      return &std::use_facet<std::ctype<wchar_t>>(utf8);
    } catch (const std::runtime_error&) {
      return nullptr;
    }
  }();
  if (c < 0x80 || !ctype) return foldASCII(c);
  return static_cast<char32_t>(ctype->tolower(static_cast<wchar_t>(c)));
}

// The next code point of UTF-8 text at i (advancing i); a malformed byte stands for itself, moved
// out of the way of real characters.
char32_t nextCodePoint(const std::string& s, size_t& i) {
  auto lead = static_cast<unsigned char>(s[i]);
  size_t length = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 0;
  bool valid = length != 0 && i + length <= s.size();
  for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  if (!valid) {
    ++i;
    return 0x110000 + lead;
  }
  char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += length;
  return c;
}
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
  size_t i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    char32_t cx = foldCase(nextCodePoint(x, i));
    char32_t cy = foldCase(nextCodePoint(y, j));
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  if (i == x.size() && j == y.size()) return 0;
  return i == x.size() ? -1 : 1;
}
