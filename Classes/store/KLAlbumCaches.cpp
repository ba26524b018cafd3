#include "Classes/store/KLAlbumCaches.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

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

// The all-assets list in a page key; an album whose id is this text is written "%28null%29".
constexpr std::string_view kNoAlbum = "(null)";

// An id as a field of a page key: "%", "/", "(" and ")" written as %XX, so that the fields of a key
// are told apart and no album id reads as the all-assets list. Ids of other characters (what the
// service hands out) are written as they are, as keys always were.
std::string keyField(std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string field;
  field.reserve(id.size());
  for (char c : id) {
    if (c == '%' || c == '/' || c == '(' || c == ')') {
      field += '%';
      field += kHex[static_cast<unsigned char>(c) >> 4];
      field += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      field += c;
    }
  }
  return field;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The id a key field stands for; nullopt when the text is no field.
std::optional<std::string> fieldFromKey(std::string_view field) {
  std::string id;
  for (size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c == '/' || c == '(' || c == ')') return std::nullopt;
    if (c != '%') {
      id += c;
      continue;
    }
    if (i + 2 >= field.size()) return std::nullopt;
    int high = hexValue(field[i + 1]), low = hexValue(field[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    id += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return id;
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
  index_.load([](const std::string& key) { return parseKey(key).has_value(); });
  reconcileWithDatabase();
}

void KLAlbumDiskCache::reconcileWithDatabase() {
  // The pages the table holds: rows grouped by key, account and album, the newest first.
  struct StoredPage {
    std::string cacheKey;
    std::string accountID;
    std::optional<std::string> albumID;
    int64_t firstPage = 0, lastPage = 0;
  };
  std::vector<StoredPage> stored;
  KLDatabaseQuery query(
      "SELECT cacheKey, accountID, albumID, MIN(assetIndex), MAX(assetIndex) FROM assetsCache "
      "GROUP BY cacheKey, accountID, albumID ORDER BY MAX(id) DESC",
      *database_);
  int status;
  while ((status = query.step()) == SQLITE_ROW) {
    stored.push_back({query.stringAtColumn(0).value_or(""), query.stringAtColumn(1).value_or(""),
                      query.stringAtColumn(2), query.integerAtColumn(3) / KLAlbumCachePageSize,
                      query.integerAtColumn(4) / KLAlbumCachePageSize});
  }
  // A table that cannot be read now (another process writing, say) is left as it is.
  if (status != SQLITE_DONE) return;

  // Rows under a key that is not their own page's (written by an older build, or damaged) are
  // deleted; the others are the pages there are.
  std::unordered_set<std::string> pages;
  std::vector<const StoredPage*> unindexed;
  beginGrouping();
  for (const StoredPage& page : stored) {
    std::optional<KLAlbumPageKey> key = parseKey(page.cacheKey);
    bool own = key && key->accountID == page.accountID && key->albumID == page.albumID &&
               page.firstPage == key->page && page.lastPage == key->page;
    if (!own) {
      database_->execute("DELETE FROM assetsCache WHERE cacheKey = ? AND accountID = ? AND albumID IS ?",
                         {page.cacheKey, page.accountID, text(page.albumID)});
      continue;
    }
    pages.insert(page.cacheKey);
    if (!index_.contains(page.cacheKey)) unindexed.push_back(&page);
  }
  // Pages the index counts and the table no longer holds (a database reset or recreated, or pages
  // another process evicted) leave the index.
  index_.removeIf([&](const std::string& key) { return !pages.count(key); });
  // Pages the index does not count (another process's, or written after the last index write of a
  // process that was killed) are adopted behind the counted ones, the newest first.
  for (const StoredPage* page : unindexed) {
    std::optional<KLAlbumPageKey> key = parseKey(page->cacheKey);
    std::optional<KLAlbumPageInfo> info = pageInfoForAlbum(key->albumID, key->accountID, key->page);
    if (info) index_.insertBack(page->cacheKey, sizeOfPageInfo(*info));
  }
  endGrouping();
  ejectPagesIfNecessary();
}

std::string KLAlbumDiskCache::keyForAccountID(const std::string& accountID,
                                              const std::optional<std::string>& albumID, uint32_t page) {
  return partialKeyForAccountID(accountID, albumID) + std::to_string(page);
}

std::string KLAlbumDiskCache::partialKeyForAccountID(const std::string& accountID,
                                                     const std::optional<std::string>& albumID) {
  return keyField(accountID) + "/" + (albumID ? keyField(*albumID) : std::string(kNoAlbum)) + "/";
}

std::optional<KLAlbumPageKey> KLAlbumDiskCache::parseKey(const std::string& cacheKey) {
  size_t first = cacheKey.find('/');
  if (first == std::string::npos) return std::nullopt;
  size_t second = cacheKey.find('/', first + 1);
  if (second == std::string::npos) return std::nullopt;
  std::string_view pageText = std::string_view(cacheKey).substr(second + 1);
  if (pageText.empty() || pageText.size() > 10 ||
      !std::all_of(pageText.begin(), pageText.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t page = std::stoull(std::string(pageText));
  if (page > UINT32_MAX) return std::nullopt;
  std::string_view albumText = std::string_view(cacheKey).substr(first + 1, second - first - 1);
  std::optional<std::string> accountID = fieldFromKey(std::string_view(cacheKey).substr(0, first));
  if (!accountID) return std::nullopt;
  KLAlbumPageKey key{*accountID, std::nullopt, static_cast<uint32_t>(page)};
  if (albumText != kNoAlbum) {
    key.albumID = fieldFromKey(albumText);
    if (!key.albumID) return std::nullopt;
  }
  // One key for one page: a text that is not how the page is written (say "007") is no key.
  if (keyForAccountID(key.accountID, key.albumID, key.page) != cacheKey) return std::nullopt;
  return key;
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
