#pragma once

// Pages of an album's assets (20 to a page) in two levels, like pictures: KLAlbumMemoryCache keeps
// recently used pages in memory under a budget, and behind it KLAlbumDiskCache keeps evicted pages as
// rows of the table assetsCache in the cache database, under a budget of its own with an index file
// "AlbumDiskCache.lru" ({"diskKey": page key, "diskSize": bytes}).
//
// A page key is the text "ACCOUNT/ALBUM/PAGE", the same in the index and in the rows; the list of all
// the account's assets has no album and is written "(null)" in the key, with albumID NULL in its rows.
// In the ids "%", "/", "(" and ")" are written %XX, so one key names one page: an album whose id is
// the text "(null)", or ids holding "/", never share a key, and evicting a page deletes its rows only.
//
// At start the index and the table are reconciled: rows whose key is not their own page's are
// deleted, pages the index does not count are adopted, and entries without rows (a database that was
// reset or recreated) leave the index. Main thread only; SQL failures are misses.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/store/KLAsset.h"
#include "Classes/store/KLDatabase.h"
#include "Classes/store/KLLruIndex.h"
#include "Classes/store/KLLruMap.h"

inline constexpr uint32_t KLAlbumCachePageSize = 20;
inline constexpr uint64_t KLAlbumMemoryCacheCapacity = 256000;
inline constexpr uint64_t KLAlbumDiskCacheCapacity = 512000;

using KLAssets = std::vector<std::shared_ptr<KLAsset>>;

// What a page key names.
struct KLAlbumPageKey {
  std::string accountID;
  std::optional<std::string> albumID;  // none: all the account's assets
  uint32_t page = 0;
};

struct KLAlbumPageInfo {
  std::string cacheKey;
  std::string accountID;
  std::optional<std::string> albumID;  // none: all the account's assets
  uint32_t page = 0;
  KLAssets assets;
  uint32_t totalCount = 0;
};

class KLAlbumDiskCache {
 public:
  // Creates the table; folder holds the index file.
  KLAlbumDiskCache(std::shared_ptr<KLDatabase> database, const std::string& folder,
                   uint64_t capacity = KLAlbumDiskCacheCapacity);
  KLAlbumDiskCache(const KLAlbumDiskCache&) = delete;
  KLAlbumDiskCache& operator=(const KLAlbumDiskCache&) = delete;

  std::optional<KLAlbumPageInfo> pageInfoForAlbum(const std::optional<std::string>& albumID,
                                                  const std::string& accountID, uint32_t page);
  // The total count stored with any page of the album; 0 when none is stored.
  uint32_t assetCountForAlbum(const std::optional<std::string>& albumID, const std::string& accountID);
  void clearAssetsForAlbum(const std::optional<std::string>& albumID, const std::string& accountID);
  void clear();
  void touchPageInfo(const KLAlbumPageInfo& info);
  // Replaces the page's rows by its assets.
  void flushPageInfoToDisk(const KLAlbumPageInfo& info);
  // Many writes as one SQLite transaction.
  void beginGrouping();
  void endGrouping();
  // Writes the index file.
  void flush();

  uint64_t size() const { return index_.totalSize(); }
  size_t count() const { return index_.count(); }
  KLDatabase& database() { return *database_; }

  static std::string keyForAccountID(const std::string& accountID, const std::optional<std::string>& albumID,
                                     uint32_t page);
  static std::string partialKeyForAccountID(const std::string& accountID,
                                            const std::optional<std::string>& albumID);
  // The page a key names; nullopt for a text that is no key as keyForAccountID writes them (an old
  // key that no longer reads is a miss).
  static std::optional<KLAlbumPageKey> parseKey(const std::string& cacheKey);
  // 4 + 4 per asset + the assets' own estimates.
  static uint64_t sizeOfPageInfo(const KLAlbumPageInfo& info);

 private:
  void reconcileWithDatabase();
  void ejectPagesIfNecessary();
  void deleteRows(const std::string& cacheKey);

  std::shared_ptr<KLDatabase> database_;
  uint64_t capacity_;
  KLLruIndex index_;
};

class KLAlbumMemoryCache {
 public:
  KLAlbumMemoryCache(std::shared_ptr<KLDatabase> database, const std::string& folder,
                     uint64_t capacity = KLAlbumMemoryCacheCapacity,
                     uint64_t diskCapacity = KLAlbumDiskCacheCapacity);
  ~KLAlbumMemoryCache();
  KLAlbumMemoryCache(const KLAlbumMemoryCache&) = delete;
  KLAlbumMemoryCache& operator=(const KLAlbumMemoryCache&) = delete;

  // The page's assets, from memory or (then should-refresh) the database. With touch the page
  // becomes the most recently used, and a page from the database is kept in memory; without, the
  // recency is left alone.
  std::optional<KLAssets> assetsForAlbum(const std::optional<std::string>& albumID,
                                         const std::string& accountID, uint32_t page, bool touch,
                                         bool* shouldRefresh = nullptr);
  uint32_t assetCountForAlbum(const std::optional<std::string>& albumID, const std::string& accountID);
  void setAssets(KLAssets assets, const std::optional<std::string>& albumID, const std::string& accountID,
                 uint32_t page, uint32_t totalCount);
  void clearAssetsForAlbum(const std::optional<std::string>& albumID, const std::string& accountID);
  void clear();

  void onMemoryWarning();
  // Every page written to the database (kept in memory), and the index file.
  void flush();

  uint64_t size() const { return size_; }
  size_t count() const { return pages_.size(); }
  KLAlbumDiskCache& diskCache() { return diskCache_; }

 private:
  void touchPage(const std::string& memoryKey);
  void ejectPagesIfNecessary();

  KLLruMap<KLAlbumPageInfo> pages_;  // by an unambiguous key of account, album and page
  uint64_t capacity_;
  uint64_t size_ = 0;
  KLAlbumDiskCache diskCache_;
};
