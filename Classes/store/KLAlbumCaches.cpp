#include "Classes/store/KLAlbumCaches.h"

#include "Platform/base/NotificationCenter.h"
#include "Platform/base/Paths.h"

namespace {

using Parameter = KLDatabase::Parameter;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS assetsCache (id INTEGER PRIMARY KEY, cacheKey TEXT NOT NULL, albumID TEXT, "
    "assetIndex INTEGER NOT NULL, totalCount INTEGER, href TEXT NOT NULL, assetID TEXT NOT NULL, accountID "
    "TEXT NOT NULL, caption TEXT);";

Parameter text(const std::optional<std::string>& value) {
  return value ? Parameter(*value) : Parameter(std::monostate{});
}

// The album condition of a statement: "albumID = ?" with the id bound, or "albumID IS NULL".
std::string albumCondition(const std::optional<std::string>& albumID) {
  return albumID ? "albumID = ?" : "albumID IS NULL";
}

// Memory keys: fields separated by NUL, which no id from XML holds, so no two albums share one.
std::string memoryPartialKey(const std::string& accountID, const std::optional<std::string>& albumID) {
  return accountID + '\0' + (albumID ? "A" + *albumID : std::string("N")) + '\0';
}

std::string memoryKey(const std::string& accountID, const std::optional<std::string>& albumID,
                      uint32_t page) {
  return memoryPartialKey(accountID, albumID) + std::to_string(page);
}

}  // namespace

// KLAlbumDiskCache

KLAlbumDiskCache::KLAlbumDiskCache(std::shared_ptr<KLDatabase> database, const std::string& folder,
                                   uint64_t capacity)
    : database_(std::move(database)),
      capacity_(capacity),
      index_(base::paths::join(folder, "AlbumDiskCache.lru"), KLDatabaseIndexFields) {
  database_->execute(kCreateTable);
  index_.load();
}

std::string KLAlbumDiskCache::keyForAccountID(const std::string& accountID,
                                              const std::optional<std::string>& albumID, uint32_t page) {
  return partialKeyForAccountID(accountID, albumID) + std::to_string(page);
}

std::string KLAlbumDiskCache::partialKeyForAccountID(const std::string& accountID,
                                                     const std::optional<std::string>& albumID) {
  return accountID + "/" + albumID.value_or("(null)") + "/";
}

uint64_t KLAlbumDiskCache::sizeOfPageInfo(const KLAlbumPageInfo& info) {
  uint64_t size = 4 + 4 * info.assets.size();
  for (const auto& asset : info.assets) size += asset->calculateSize();
  return size;
}

std::optional<KLAlbumPageInfo> KLAlbumDiskCache::pageInfoForAlbum(const std::optional<std::string>& albumID,
                                                                  const std::string& accountID,
                                                                  uint32_t page) {
  KLAlbumPageInfo info;
  info.cacheKey = keyForAccountID(accountID, albumID, page);
  info.accountID = accountID;
  info.albumID = albumID;
  info.page = page;
  KLDatabaseQuery query("SELECT * FROM assetsCache WHERE cacheKey = ? AND " + albumCondition(albumID) +
                            " AND accountID = ? AND assetIndex >= ? AND assetIndex < ? ORDER BY assetIndex",
                        *database_);
  int index = 1;
  query.bind(index++, info.cacheKey);
  if (albumID) query.bind(index++, *albumID);
  query.bind(index++, accountID);
  query.bind(index++, int64_t{page} * KLAlbumCachePageSize);
  query.bind(index++, int64_t{page} * KLAlbumCachePageSize + KLAlbumCachePageSize);
  while (query.step() == SQLITE_ROW) {
    auto asset = std::make_shared<KLAsset>(query.stringForColumn("href"), query.stringForColumn("assetID"));
    asset->accountID = query.stringForColumn("accountID");
    asset->caption = query.stringForColumn("caption");
    info.assets.push_back(std::move(asset));
    int64_t total = query.integerForColumn("totalCount");
    if (info.totalCount == 0 && total > 0 && total <= INT32_MAX)
      info.totalCount = static_cast<uint32_t>(total);
  }
  if (info.assets.empty()) return std::nullopt;
  return info;
}

uint32_t KLAlbumDiskCache::assetCountForAlbum(const std::optional<std::string>& albumID,
                                              const std::string& accountID) {
  KLDatabaseQuery query(
      "SELECT totalCount FROM assetsCache WHERE " + albumCondition(albumID) + " AND accountID = ? LIMIT 1",
      *database_);
  int index = 1;
  if (albumID) query.bind(index++, *albumID);
  query.bind(index, accountID);
  if (query.step() != SQLITE_ROW) return 0;
  int64_t total = query.integerAtColumn(0);
  return total > 0 && total <= INT32_MAX ? static_cast<uint32_t>(total) : 0;
}

void KLAlbumDiskCache::clearAssetsForAlbum(const std::optional<std::string>& albumID,
                                           const std::string& accountID) {
  std::string sql = "DELETE FROM assetsCache WHERE " + albumCondition(albumID) + " AND accountID = ?";
  if (albumID)
    database_->execute(sql, {*albumID, accountID});
  else
    database_->execute(sql, {accountID});
  std::string prefix = partialKeyForAccountID(accountID, albumID);
  index_.removeIf([&](const std::string& key) { return key.starts_with(prefix); });
}

void KLAlbumDiskCache::clear() {
  database_->execute("DELETE FROM assetsCache");
  index_.clear();
  index_.flush();
}

void KLAlbumDiskCache::touchPageInfo(const KLAlbumPageInfo& info) {
  index_.touch(info.cacheKey, sizeOfPageInfo(info));
  ejectPagesIfNecessary();
}

void KLAlbumDiskCache::deleteRows(const std::string& cacheKey) {
  database_->execute("DELETE FROM assetsCache WHERE cacheKey = ?", {cacheKey});
}

void KLAlbumDiskCache::ejectPagesIfNecessary() {
  if (index_.totalSize() <= capacity_ || index_.empty()) return;
  beginGrouping();
  while (index_.totalSize() > capacity_) {
    auto last = index_.popBack();
    if (!last) break;
    deleteRows(last->first);
  }
  endGrouping();
}

void KLAlbumDiskCache::flushPageInfoToDisk(const KLAlbumPageInfo& info) {
  database_->execute(
      "DELETE FROM assetsCache WHERE cacheKey = ? AND " + albumCondition(info.albumID) + " AND accountID = ?",
      info.albumID ? std::initializer_list<Parameter>{info.cacheKey, *info.albumID, info.accountID}
                   : std::initializer_list<Parameter>{info.cacheKey, info.accountID});
  uint32_t position = 0;
  for (const auto& asset : info.assets) {
    database_->execute(
        "INSERT INTO assetsCache (cacheKey,albumID,assetIndex,href,assetID,accountID,caption,totalCount) "
        "VALUES(?,?,?,?,?,?,?,?);",
        {info.cacheKey, text(info.albumID), int64_t{info.page} * KLAlbumCachePageSize + position++,
         asset->href.value_or(""), asset->assetID.value_or(""), asset->accountID.value_or(info.accountID),
         text(asset->caption), int64_t{info.totalCount}});
  }
  // Rows always have their index entry, so that the budget counts them.
  if (!index_.contains(info.cacheKey)) {
    index_.insertBack(info.cacheKey, sizeOfPageInfo(info));
    ejectPagesIfNecessary();
  }
}

void KLAlbumDiskCache::beginGrouping() { database_->beginGrouping(); }
void KLAlbumDiskCache::endGrouping() { database_->endGrouping(); }
void KLAlbumDiskCache::flush() { index_.flushIfChanged(); }

// KLAlbumMemoryCache

KLAlbumMemoryCache::KLAlbumMemoryCache(std::shared_ptr<KLDatabase> database, const std::string& folder,
                                       uint64_t capacity, uint64_t diskCapacity)
    : capacity_(capacity), diskCache_(std::move(database), folder, diskCapacity) {
  auto& center = base::NotificationCenter::shared();
  center.addObserver(this, base::NotificationName::MemoryWarning, [this](const auto&) { onMemoryWarning(); });
  center.addObserver(this, base::NotificationName::WillTerminate, [this](const auto&) { flush(); });
}

KLAlbumMemoryCache::~KLAlbumMemoryCache() { base::NotificationCenter::shared().removeObserver(this); }

std::optional<KLAssets> KLAlbumMemoryCache::assetsForAlbum(const std::optional<std::string>& albumID,
                                                           const std::string& accountID, uint32_t page,
                                                           bool touch, bool* shouldRefresh) {
  if (shouldRefresh) *shouldRefresh = false;
  std::string key = memoryKey(accountID, albumID, page);
  if (KLAlbumPageInfo* info = pages_.find(key)) {
    KLAssets assets = info->assets;
    if (touch) touchPage(key);
    return assets;
  }
  std::optional<KLAlbumPageInfo> stored = diskCache_.pageInfoForAlbum(albumID, accountID, page);
  if (!stored) return std::nullopt;
  if (touch) {
    setAssets(stored->assets, albumID, accountID, page, stored->totalCount);
    if (shouldRefresh) *shouldRefresh = true;
  }
  return stored->assets;
}

uint32_t KLAlbumMemoryCache::assetCountForAlbum(const std::optional<std::string>& albumID,
                                                const std::string& accountID) {
  std::string prefix = memoryPartialKey(accountID, albumID);
  for (const auto& [key, info] : pages_)
    if (key.starts_with(prefix)) return info.totalCount;
  return diskCache_.assetCountForAlbum(albumID, accountID);
}

void KLAlbumMemoryCache::setAssets(KLAssets assets, const std::optional<std::string>& albumID,
                                   const std::string& accountID, uint32_t page, uint32_t totalCount) {
  std::string key = memoryKey(accountID, albumID, page);
  KLAlbumPageInfo* info = pages_.find(key);
  if (info) {
    size_ -= KLAlbumDiskCache::sizeOfPageInfo(*info);
  } else {
    KLAlbumPageInfo fresh;
    fresh.cacheKey = KLAlbumDiskCache::keyForAccountID(accountID, albumID, page);
    fresh.accountID = accountID;
    fresh.albumID = albumID;
    fresh.page = page;
    info = &pages_.insertFront(key, std::move(fresh));
  }
  info->assets = std::move(assets);
  info->totalCount = totalCount;
  size_ += KLAlbumDiskCache::sizeOfPageInfo(*info);
  touchPage(key);
  ejectPagesIfNecessary();
}

void KLAlbumMemoryCache::touchPage(const std::string& memoryKey) {
  pages_.touch(memoryKey);
  if (const KLAlbumPageInfo* info = pages_.find(memoryKey)) diskCache_.touchPageInfo(*info);
}

void KLAlbumMemoryCache::ejectPagesIfNecessary() {
  if (size_ <= capacity_ || pages_.empty()) return;
  diskCache_.beginGrouping();
  while (size_ > capacity_ && !pages_.empty()) {
    auto& [key, info] = pages_.back();
    KLAlbumPageInfo ejected = std::move(info);
    pages_.erase(key);
    size_ -= std::min(size_, KLAlbumDiskCache::sizeOfPageInfo(ejected));
    diskCache_.flushPageInfoToDisk(ejected);
  }
  diskCache_.endGrouping();
}

void KLAlbumMemoryCache::clearAssetsForAlbum(const std::optional<std::string>& albumID,
                                             const std::string& accountID) {
  std::string prefix = memoryPartialKey(accountID, albumID);
  for (auto it = pages_.begin(); it != pages_.end();) {
    if (it->first.starts_with(prefix)) {
      size_ -= std::min(size_, KLAlbumDiskCache::sizeOfPageInfo(it->second));
      it = pages_.erase(it);
    } else {
      ++it;
    }
  }
  diskCache_.clearAssetsForAlbum(albumID, accountID);
}

void KLAlbumMemoryCache::clear() {
  pages_.clear();
  size_ = 0;
  diskCache_.clear();
}

void KLAlbumMemoryCache::onMemoryWarning() {
  diskCache_.beginGrouping();
  while (!pages_.empty()) {
    auto& [key, info] = pages_.back();
    KLAlbumPageInfo ejected = std::move(info);
    pages_.erase(key);
    diskCache_.flushPageInfoToDisk(ejected);
  }
  size_ = 0;
  diskCache_.endGrouping();
}

void KLAlbumMemoryCache::flush() {
  std::vector<const KLAlbumPageInfo*> pages;
  for (const auto& [key, info] : pages_) pages.push_back(&info);
  diskCache_.beginGrouping();
  for (auto it = pages.rbegin(); it != pages.rend(); ++it) diskCache_.flushPageInfoToDisk(**it);
  diskCache_.endGrouping();
  diskCache_.flush();
}
