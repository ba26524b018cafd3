#include "Classes/store/KLAccountCaches.h"

#include <algorithm>
#include <unordered_set>

#include "Platform/base/NotificationCenter.h"
#include "Platform/base/Paths.h"

namespace {

using Parameter = KLDatabase::Parameter;

constexpr const char* kCreateAlbumsTable =
    "CREATE TABLE IF NOT EXISTS albumsCache (id INTEGER PRIMARY KEY, href TEXT NOT NULL, albumID TEXT NOT "
    "NULL, "
    "personalDomain TEXT, aclRead TEXT NOT NULL, title TEXT NOT NULL, albumType INTEGER, assetCount INTEGER, "
    "parentID TEXT, thumbnailAssetID TEXT, accountID TEXT NOT NULL);";
constexpr const char* kCreateAccountsTable =
    "CREATE TABLE IF NOT EXISTS accountsCache (id INTEGER PRIMARY KEY, accountID TEXT UNIQUE NOT NULL, "
    "assetCount INTEGER);";

Parameter text(const std::optional<std::string>& value) {
  return value ? Parameter(*value) : Parameter(std::monostate{});
}

template <typename Callback>
bool sameCallback(const Callback& a, const Callback& b);
template <>
bool sameCallback(const KLAccountAlbumsCallback& a, const KLAccountAlbumsCallback& b) {
  return a.onGetAlbums.sameAs(b.onGetAlbums);
}
template <>
bool sameCallback(const KLAccountCountCallback& a, const KLAccountCountCallback& b) {
  return a.sameAs(b);
}

template <typename Callback>
void merge(std::vector<Callback>& into, std::vector<Callback> callbacks) {
  for (auto& callback : callbacks)
    if (std::none_of(into.begin(), into.end(), [&](const Callback& c) { return sameCallback(c, callback); }))
      into.push_back(std::move(callback));
}

}  // namespace

// KLAccountDiskCache

KLAccountDiskCache::KLAccountDiskCache(std::shared_ptr<KLDatabase> database, const std::string& folder,
                                       uint64_t capacity)
    : database_(std::move(database)),
      capacity_(capacity),
      index_(base::paths::join(folder, "AccountDiskCache.lru"), KLDatabaseIndexFields) {
  database_->execute(kCreateAlbumsTable);
  database_->execute(kCreateAccountsTable);
  index_.load();
  reconcileWithDatabase();
}

void KLAccountDiskCache::reconcileWithDatabase() {
  // The accounts the tables hold, the most recently written first.
  std::vector<std::string> stored;
  std::unordered_set<std::string> accounts;
  KLDatabaseQuery query(
      "SELECT accountID FROM (SELECT accountID, MAX(id) AS newest FROM albumsCache GROUP BY accountID "
      "UNION ALL SELECT accountID, id AS newest FROM accountsCache) GROUP BY accountID ORDER BY MAX(newest) "
      "DESC",
      *database_);
  int status;
  while ((status = query.step()) == SQLITE_ROW)
    if (std::optional<std::string> account = query.stringAtColumn(0);
        account && accounts.insert(*account).second)
      stored.push_back(*account);
  // Tables that cannot be read now (another process writing, say) are left as they are.
  if (status != SQLITE_DONE) return;
  // Accounts the index counts and the tables no longer hold (a database reset or recreated, or
  // accounts another process evicted) leave the index; accounts it does not count are adopted behind
  // the counted ones.
  index_.removeIf([&](const std::string& account) { return !accounts.count(account); });
  for (const std::string& account : stored) {
    if (index_.contains(account)) continue;
    if (std::optional<KLAccountInfo> info = accountInfoForAccount(account))
      index_.insertBack(account, sizeOfAccountInfo(*info));
    else
      deleteRows(account);  // rows that hold neither albums nor a count
  }
  ejectAccountsIfNecessary();
}

uint64_t KLAccountDiskCache::sizeOfAccountInfo(const KLAccountInfo& info) {
  uint64_t size = 4;
  if (info.albums) {
    size += 4 * info.albums->size();
    for (const auto& album : *info.albums) size += album->calculateSize();
  }
  return size;
}

std::optional<KLAccountInfo> KLAccountDiskCache::accountInfoForAccount(const std::string& accountID) {
  KLAccountInfo info;
  info.accountID = accountID;
  KLDatabaseQuery albums("SELECT * FROM albumsCache WHERE accountID = ? ORDER BY id", *database_);
  albums.bind(1, accountID);
  while (albums.step() == SQLITE_ROW) {
    auto album = std::make_shared<KLAlbum>(albums.stringForColumn("href"), albums.stringForColumn("albumID"));
    album->personalDomain = albums.stringForColumn("personalDomain");
    album->aclRead = albums.stringForColumn("aclRead");
    album->title = albums.stringForColumn("title");
    album->albumType =
        albums.integerForColumn("albumType") == 1 ? KLAlbum::Type::AlbumGroup : KLAlbum::Type::Album;
    album->assetCount =
        static_cast<int32_t>(std::clamp<int64_t>(albums.integerForColumn("assetCount"), 0, INT32_MAX));
    album->parentID = albums.stringForColumn("parentID");
    album->thumbnailAssetID = albums.stringForColumn("thumbnailAssetID");
    album->accountID = albums.stringForColumn("accountID");
    if (!info.albums) info.albums.emplace();
    info.albums->push_back(std::move(album));
  }
  KLDatabaseQuery count("SELECT assetCount FROM accountsCache WHERE accountID = ?", *database_);
  count.bind(1, accountID);
  if (count.step() == SQLITE_ROW && !count.isNullAtColumn(0))
    info.assetCount = static_cast<int32_t>(std::clamp<int64_t>(count.integerAtColumn(0), 0, INT32_MAX));
  if (!info.albums && !info.assetCount) return std::nullopt;
  return info;
}

void KLAccountDiskCache::deleteRows(const std::string& accountID) {
  database_->execute("DELETE FROM albumsCache WHERE accountID = ?", {accountID});
  database_->execute("DELETE FROM accountsCache WHERE accountID = ?", {accountID});
}

void KLAccountDiskCache::clearAlbumsForAccount(const std::string& accountID) {
  deleteRows(accountID);
  index_.remove(accountID);
}

void KLAccountDiskCache::clear() {
  database_->execute("DELETE FROM albumsCache");
  database_->execute("DELETE FROM accountsCache");
  index_.clear();
  index_.flush();
}

void KLAccountDiskCache::touchAccountInfo(const KLAccountInfo& info) {
  index_.touch(info.accountID, sizeOfAccountInfo(info));
  ejectAccountsIfNecessary();
}

void KLAccountDiskCache::ejectAccountsIfNecessary() {
  if (index_.totalSize() <= capacity_ || index_.empty()) return;
  beginGrouping();
  while (index_.totalSize() > capacity_) {
    auto last = index_.popBack();
    if (!last) break;
    deleteRows(last->first);
  }
  endGrouping();
}

void KLAccountDiskCache::flushAccountInfoToDisk(const KLAccountInfo& info) {
  beginGrouping();
  // Only what the entry holds is replaced: an entry that learnt the count before anyone read the
  // stored albums (or the other way round) keeps the other part on disk.
  if (info.albums) database_->execute("DELETE FROM albumsCache WHERE accountID = ?", {info.accountID});
  if (info.assetCount) database_->execute("DELETE FROM accountsCache WHERE accountID = ?", {info.accountID});
  if (info.albums) {
    for (const auto& album : *info.albums) {
      // Texts the table requires are written empty rather than losing the album.
      database_->execute(
          "INSERT INTO albumsCache "
          "(href,albumID,personalDomain,aclRead,title,albumType,parentID,thumbnailAssetID,accountID,"
          "assetCount) "
          "VALUES(?,?,?,?,?,?,?,?,?,?);",
          {album->href.value_or(""), album->albumID.value_or(""), text(album->personalDomain),
           album->aclRead.value_or(""), album->title.value_or(""),
           int64_t{static_cast<int32_t>(album->albumType)}, text(album->parentID),
           text(album->thumbnailAssetID), info.accountID, int64_t{album->assetCount}});
    }
  }
  if (info.assetCount)
    database_->execute("INSERT INTO accountsCache (accountID,assetCount) VALUES(?,?);",
                       {info.accountID, int64_t{*info.assetCount}});
  endGrouping();
  if (!index_.contains(info.accountID)) {
    index_.insertBack(info.accountID, sizeOfAccountInfo(info));
    ejectAccountsIfNecessary();
  }
}

// KLAccountMemoryCache

KLAccountMemoryCache::KLAccountMemoryCache(std::shared_ptr<KLDatabase> database, const std::string& folder,
                                           uint64_t capacity, uint64_t diskCapacity)
    : capacity_(capacity), diskCache_(std::move(database), folder, diskCapacity) {
  auto& center = base::NotificationCenter::shared();
  center.addObserver(this, base::NotificationName::MemoryWarning, [this](const auto&) { onMemoryWarning(); });
  center.addObserver(this, base::NotificationName::WillTerminate, [this](const auto&) { flush(); });
}

KLAccountMemoryCache::~KLAccountMemoryCache() { base::NotificationCenter::shared().removeObserver(this); }

std::optional<KLAlbums> KLAccountMemoryCache::albumsForAccount(const std::string& accountID,
                                                               bool* shouldRefresh) {
  if (shouldRefresh) *shouldRefresh = false;
  if (KLAccountInfo* info = accounts_.find(accountID)) {
    touchAccount(accountID);
    info = accounts_.find(accountID);
    if (info && info->albums) return info->albums;
  }
  std::optional<KLAccountInfo> stored = diskCache_.accountInfoForAccount(accountID);
  if (!stored) return std::nullopt;
  if (stored->assetCount) setAssetCount(*stored->assetCount, {}, accountID);
  if (!stored->albums) return std::nullopt;
  setAlbums(*stored->albums, {}, accountID);
  if (shouldRefresh) *shouldRefresh = true;
  return stored->albums;
}

int32_t KLAccountMemoryCache::assetCountForAccount(const std::string& accountID, bool* shouldRefresh) {
  if (shouldRefresh) *shouldRefresh = false;
  if (KLAccountInfo* info = accounts_.find(accountID)) {
    if (info->assetCount) {
      int32_t count = *info->assetCount;
      touchAccount(accountID);
      return count;
    }
  }
  std::optional<KLAccountInfo> stored = diskCache_.accountInfoForAccount(accountID);
  if (!stored) return KLAccountCacheNotFound;
  if (stored->albums) setAlbums(*stored->albums, {}, accountID);
  if (!stored->assetCount) return KLAccountCacheNotFound;
  setAssetCount(*stored->assetCount, {}, accountID);
  if (shouldRefresh) *shouldRefresh = true;
  return *stored->assetCount;
}

KLAccountInfo& KLAccountMemoryCache::infoForStoring(const std::string& accountID) {
  if (KLAccountInfo* info = accounts_.find(accountID)) {
    size_ -= std::min(size_, KLAccountDiskCache::sizeOfAccountInfo(*info));
    return *info;
  }
  KLAccountInfo fresh;
  fresh.accountID = accountID;
  return accounts_.insertFront(accountID, std::move(fresh));
}

void KLAccountMemoryCache::stored(const std::string& accountID) {
  if (const KLAccountInfo* info = accounts_.find(accountID))
    size_ += KLAccountDiskCache::sizeOfAccountInfo(*info);
  touchAccount(accountID);
  ejectAccountsIfNecessary();
}

void KLAccountMemoryCache::setAlbums(const KLAlbums& albums, std::vector<KLAccountAlbumsCallback> callbacks,
                                     const std::string& accountID) {
  storeAlbums(albums, true, albums, true, std::move(callbacks), accountID);
}

void KLAccountMemoryCache::addAlbums(const KLAlbums& albums, std::vector<KLAccountAlbumsCallback> callbacks,
                                     const std::string& accountID) {
  storeAlbums(albums, false, albums, false, std::move(callbacks), accountID);
}

void KLAccountMemoryCache::setListedAlbums(const KLAlbums& listed, const KLAlbums& lastPage,
                                           bool lastIsFirstPage,
                                           std::vector<KLAccountAlbumsCallback> callbacks,
                                           const std::string& accountID) {
  storeAlbums(listed, true, lastPage, lastIsFirstPage, std::move(callbacks), accountID);
}

void KLAccountMemoryCache::deliverListedAlbums(const KLAlbums& page, bool firstPage,
                                               std::vector<KLAccountAlbumsCallback> callbacks,
                                               const std::string& accountID) {
  KLAlbums delivered = page;  // page may be a list a callback holds
  notifyAlbumCallbacks(accountID, std::move(callbacks), [&](const KLAccountAlbumsCallback& callback) {
    callback.onGetAlbums(delivered, firstPage);
  });
}

void KLAccountMemoryCache::storeAlbums(const KLAlbums& albums, bool resetAlbums, const KLAlbums& delivered,
                                       bool deliveredReset, std::vector<KLAccountAlbumsCallback> callbacks,
                                       const std::string& accountID) {
  KLAlbums toDeliver = delivered;  // either list may be one a callback holds, or the stored one
  KLAccountInfo& info = infoForStoring(accountID);
  if (!info.albums) info.albums.emplace();
  if (&albums != &*info.albums) {
    KLAlbums added = albums;
    if (resetAlbums) info.albums->clear();
    info.albums->insert(info.albums->end(), added.begin(), added.end());
  }
  merge(info.albumsCallbacks, std::move(callbacks));
  std::vector<KLAccountAlbumsCallback> toCall = info.albumsCallbacks;
  stored(accountID);
  // Callbacks may cancel each other: each is called only while it is still registered.
  for (const auto& callback : toCall) {
    const KLAccountInfo* current = accounts_.find(accountID);
    if (current && !isCallback(callback, current->albumsCallbacks)) continue;
    callback.onGetAlbums(toDeliver, deliveredReset);
  }
}

void KLAccountMemoryCache::albumLoadingFailedForAccount(const std::string& accountID,
                                                        std::vector<KLAccountAlbumsCallback> callbacks) {
  notifyAlbumCallbacks(accountID, std::move(callbacks), [](const KLAccountAlbumsCallback& callback) {
    if (callback.onGetAlbumsFailed) callback.onGetAlbumsFailed();
  });
}

void KLAccountMemoryCache::notifyAlbumCallbacks(
    const std::string& accountID, std::vector<KLAccountAlbumsCallback> callbacks,
    const std::function<void(const KLAccountAlbumsCallback&)>& call) {
  std::vector<KLAccountAlbumsCallback> toCall;
  if (KLAccountInfo* info = accounts_.find(accountID)) {
    merge(info->albumsCallbacks, std::move(callbacks));
    toCall = info->albumsCallbacks;
  } else {
    toCall = std::move(callbacks);
  }
  for (const auto& callback : toCall) {
    const KLAccountInfo* current = accounts_.find(accountID);
    if (current && !isCallback(callback, current->albumsCallbacks)) continue;
    call(callback);
  }
}

void KLAccountMemoryCache::setAssetCount(int32_t count, std::vector<KLAccountCountCallback> callbacks,
                                         const std::string& accountID) {
  KLAccountInfo& info = infoForStoring(accountID);
  info.assetCount = count;
  merge(info.countCallbacks, std::move(callbacks));
  std::vector<KLAccountCountCallback> toCall = info.countCallbacks;
  stored(accountID);
  for (const auto& callback : toCall) {
    const KLAccountInfo* current = accounts_.find(accountID);
    if (current && std::none_of(current->countCallbacks.begin(), current->countCallbacks.end(),
                                [&](const auto& c) { return c.sameAs(callback); }))
      continue;
    callback(count);
  }
}

void KLAccountMemoryCache::updateAlbum(const KLAlbum& album) {
  if (!album.albumID || !album.accountID) return;
  std::optional<KLAlbums> albums = albumsForAccount(*album.accountID);
  if (!albums) return;
  for (const auto& cached : *albums) {
    if (cached->albumID != album.albumID) continue;
    cached->aclRead = album.aclRead;
    cached->title = album.title;
    cached->thumbnailAssetID = album.thumbnailAssetID;
  }
  KLAccountInfo* info = accounts_.find(*album.accountID);
  if (info && info->albums) setAlbums(*info->albums, {}, *album.accountID);
}

void KLAccountMemoryCache::touchAccount(const std::string& accountID) {
  accounts_.touch(accountID);
  if (const KLAccountInfo* info = accounts_.find(accountID)) diskCache_.touchAccountInfo(*info);
}

void KLAccountMemoryCache::ejectAccountsIfNecessary() {
  if (size_ <= capacity_ || accounts_.empty()) return;
  diskCache_.beginGrouping();
  while (size_ > capacity_ && !accounts_.empty()) {
    auto& [key, info] = accounts_.back();
    KLAccountInfo ejected = std::move(info);
    accounts_.erase(key);
    size_ -= std::min(size_, KLAccountDiskCache::sizeOfAccountInfo(ejected));
    diskCache_.flushAccountInfoToDisk(ejected);
  }
  diskCache_.endGrouping();
}

void KLAccountMemoryCache::clearAlbumsForAccount(const std::string& accountID) {
  if (const KLAccountInfo* info = accounts_.find(accountID)) {
    size_ -= std::min(size_, KLAccountDiskCache::sizeOfAccountInfo(*info));
    accounts_.erase(accountID);
  }
  diskCache_.clearAlbumsForAccount(accountID);
}

void KLAccountMemoryCache::clear() {
  accounts_.clear();
  size_ = 0;
  diskCache_.clear();
}

void KLAccountMemoryCache::cancelRequestForTarget(const void* target) {
  for (auto& [key, info] : accounts_) {
    std::erase_if(info.albumsCallbacks, [target](const auto& c) { return c.onGetAlbums.targets(target); });
    std::erase_if(info.countCallbacks, [target](const auto& c) { return c.targets(target); });
  }
}

bool KLAccountMemoryCache::isCallback(const KLAccountAlbumsCallback& callback,
                                      const std::vector<KLAccountAlbumsCallback>& list) {
  return std::any_of(list.begin(), list.end(), [&](const auto& c) { return sameCallback(c, callback); });
}

void KLAccountMemoryCache::onMemoryWarning() {
  diskCache_.beginGrouping();
  while (!accounts_.empty()) {
    auto& [key, info] = accounts_.back();
    KLAccountInfo ejected = std::move(info);
    accounts_.erase(key);
    diskCache_.flushAccountInfoToDisk(ejected);
  }
  size_ = 0;
  diskCache_.endGrouping();
}

void KLAccountMemoryCache::flush() {
  std::vector<const KLAccountInfo*> infos;
  for (const auto& [key, info] : accounts_) infos.push_back(&info);
  diskCache_.beginGrouping();
  for (auto it = infos.rbegin(); it != infos.rend(); ++it) diskCache_.flushAccountInfoToDisk(**it);
  diskCache_.endGrouping();
  diskCache_.flush();
}
