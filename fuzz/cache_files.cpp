// The cache files read back at start: picture files, the picture index "Index.lru" and the album and
// account indexes (Classes/store). Whatever the bytes, the readers answer a value or nothing, every
// index entry they accept names a file inside the cache folder, and every album-page key that reads
// is the one key of its page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "Classes/store/KLAlbumCaches.h"
#include "Classes/store/KLCacheFileName.h"
#include "Classes/store/KLDiskCache.h"
#include "Classes/store/KLLruIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  (void)KLParseCachedImageInfo(bytes);
  if (auto entries = KLParseLruIndex(bytes, KLDatabaseIndexFields)) {
    for (const auto& [key, diskSize] : *entries) {
      auto page = KLAlbumDiskCache::parseKey(key);
      if (page && KLAlbumDiskCache::keyForAccountID(page->accountID, page->albumID, page->page) != key)
        std::abort();
    }
  }
  std::string text(bytes.begin(), bytes.end());
  if (auto page = KLAlbumDiskCache::parseKey(text))
    if (KLAlbumDiskCache::keyForAccountID(page->accountID, page->albumID, page->page) != text) std::abort();
  if (auto entries = KLParseDiskCacheIndex(bytes)) {
    for (const auto& [path, dataSize] : *entries) {
      size_t slash = path.find('/');
      if (slash == std::string::npos || path.find('/', slash + 1) != std::string::npos) std::abort();
      auto account = KLCacheIDFromFileName(std::string_view(path).substr(0, slash));
      auto asset = KLCacheIDFromFileName(std::string_view(path).substr(slash + 1));
      if (!account || !asset) std::abort();
      if (KLDiskCache::partialPathForAsset(*asset, *account) != path) std::abort();
    }
  }
  return 0;
}
