#pragma once

// Each account's album list and total photo count, in two levels: KLAccountMemoryCache keeps them in
// memory under a budget, together with the requesters that want to hear of changes, and behind it
// KLAccountDiskCache keeps evicted accounts in the tables albumsCache and accountsCache of the cache
// database, under a budget of its own with the index file "AccountDiskCache.lru". At start the index
// is reconciled with the tables: accounts it does not count are adopted, and entries without rows (a
// database that was reset or recreated) leave it.
//
// Requesters are held without being owned: a requester leaves with cancelRequestForTarget() before
// it goes away. Callbacks may call back into the cache. Main thread only; SQL failures are misses.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/store/KLAlbum.h"
#include "Classes/store/KLDatabase.h"
#include "Classes/store/KLLruIndex.h"
#include "Classes/store/KLLruMap.h"
#include "Platform/base/TargetAction.h"

inline constexpr uint64_t KLAccountMemoryCacheCapacity = 256000;
inline constexpr uint64_t KLAccountDiskCacheCapacity = 512000;
// The count of an account not known (the platform's not-found index).
inline constexpr int32_t KLAccountCacheNotFound = 2147483647;

using KLAlbums = std::vector<std::shared_ptr<KLAlbum>>;

// Called with the albums just stored (for a later page only that page's) and true when the list was
// replaced, false when they were appended. onGetAlbumsFailed, when set, hears of a failed load.
struct KLAccountAlbumsCallback {
  base::TargetAction<const KLAlbums&, bool> onGetAlbums;
  std::function<void()> onGetAlbumsFailed;
};
// Called with the account's total photo count.
using KLAccountCountCallback = base::TargetAction<int32_t>;

struct KLAccountInfo {
  std::string accountID;
  std::optional<KLAlbums> albums;
  std::optional<int32_t> assetCount;
  std::vector<KLAccountAlbumsCallback> albumsCallbacks;
  std::vector<KLAccountCountCallback> countCallbacks;
};

class KLAccountDiskCache {
 public:
  KLAccountDiskCache(std::shared_ptr<KLDatabase> database, const std::string& folder,
                     uint64_t capacity = KLAccountDiskCacheCapacity);
  KLAccountDiskCache(const KLAccountDiskCache&) = delete;
  KLAccountDiskCache& operator=(const KLAccountDiskCache&) = delete;

  // The stored albums (in stored order) and count; nullopt when neither is stored.
  std::optional<KLAccountInfo> accountInfoForAccount(const std::string& accountID);
  void clearAlbumsForAccount(const std::string& accountID);
  void clear();
  void touchAccountInfo(const KLAccountInfo& info);
  void flushAccountInfoToDisk(const KLAccountInfo& info);
  void beginGrouping() { database_->beginGrouping(); }
  void endGrouping() { database_->endGrouping(); }
  void flush() { index_.flushIfChanged(); }

  uint64_t size() const { return index_.totalSize(); }
  size_t count() const { return index_.count(); }
  // 4 + 4 per album + the albums' own estimates.
  static uint64_t sizeOfAccountInfo(const KLAccountInfo& info);

 private:
  void reconcileWithDatabase();
  void ejectAccountsIfNecessary();
  void deleteRows(const std::string& accountID);

  std::shared_ptr<KLDatabase> database_;
  uint64_t capacity_;
  KLLruIndex index_;
};

class KLAccountMemoryCache {
 public:
  KLAccountMemoryCache(std::shared_ptr<KLDatabase> database, const std::string& folder,
                       uint64_t capacity = KLAccountMemoryCacheCapacity,
                       uint64_t diskCapacity = KLAccountDiskCacheCapacity);
  ~KLAccountMemoryCache();
  KLAccountMemoryCache(const KLAccountMemoryCache&) = delete;
  KLAccountMemoryCache& operator=(const KLAccountMemoryCache&) = delete;

  // The album list, from memory or (then should-refresh) the database; nullopt when not cached.
  std::optional<KLAlbums> albumsForAccount(const std::string& accountID, bool* shouldRefresh = nullptr);
  // The count, or KLAccountCacheNotFound.
  int32_t assetCountForAccount(const std::string& accountID, bool* shouldRefresh = nullptr);

  // Stores the first page (replacing the list) or a later one (appending), registers callbacks that
  // are not there yet (same target and action) and calls every registered callback.
  void setAlbums(const KLAlbums& albums, std::vector<KLAccountAlbumsCallback> callbacks,
                 const std::string& accountID);
  void addAlbums(const KLAlbums& albums, std::vector<KLAccountAlbumsCallback> callbacks,
                 const std::string& accountID);
  // A listing of several pages, stored only once it is whole: a page before the last is told to the
  // callbacks (the first with true) and not stored; the last replaces the stored list by every page
  // listed and is told as a page of its own. The callbacks hear what setAlbums and addAlbums page
  // after page tell them, but a listing cut short never stands as the account's list.
  void deliverListedAlbums(const KLAlbums& page, bool firstPage,
                           std::vector<KLAccountAlbumsCallback> callbacks, const std::string& accountID);
  void setListedAlbums(const KLAlbums& listed, const KLAlbums& lastPage, bool lastIsFirstPage,
                       std::vector<KLAccountAlbumsCallback> callbacks, const std::string& accountID);
  void albumLoadingFailedForAccount(const std::string& accountID,
                                    std::vector<KLAccountAlbumsCallback> callbacks);
  void setAssetCount(int32_t count, std::vector<KLAccountCountCallback> callbacks,
                     const std::string& accountID);
  // Copies read access, title and cover from the album of the same id, and tells the album callbacks.
  void updateAlbum(const KLAlbum& album);

  void clearAlbumsForAccount(const std::string& accountID);
  void clear();
  void cancelRequestForTarget(const void* target);
  static bool isCallback(const KLAccountAlbumsCallback& callback,
                         const std::vector<KLAccountAlbumsCallback>& list);

  void onMemoryWarning();
  void flush();

  uint64_t size() const { return size_; }
  size_t count() const { return accounts_.size(); }
  KLAccountDiskCache& diskCache() { return diskCache_; }

 private:
  // Stores albums (appended, or replacing the list) and tells the callbacks (delivered, deliveredReset).
  void storeAlbums(const KLAlbums& albums, bool resetAlbums, const KLAlbums& delivered, bool deliveredReset,
                   std::vector<KLAccountAlbumsCallback> callbacks, const std::string& accountID);
  // Merges callbacks into the account's registered ones when it is in memory and calls each of them
  // (or, with the account not in memory, each of callbacks) that is still registered when its turn comes.
  void notifyAlbumCallbacks(const std::string& accountID, std::vector<KLAccountAlbumsCallback> callbacks,
                            const std::function<void(const KLAccountAlbumsCallback&)>& call);
  KLAccountInfo& infoForStoring(const std::string& accountID);
  void stored(const std::string& accountID);
  void touchAccount(const std::string& accountID);
  void ejectAccountsIfNecessary();

  KLLruMap<KLAccountInfo> accounts_;
  uint64_t capacity_;
  uint64_t size_ = 0;
  KLAccountDiskCache diskCache_;
};
