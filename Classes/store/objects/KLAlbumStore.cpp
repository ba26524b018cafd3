#include "Classes/store/objects/KLAlbumStore.h"

#include <algorithm>

#include "Classes/service/KLMivlakGetAlbumTransaction.h"
#include "Classes/service/KLMivlakListAssetsTransaction.h"
#include "Platform/base/MainThread.h"

namespace {

// Keys of account, album (or none) and page, fields apart by NUL, which no id from XML holds.
std::string albumKey(const std::string& accountID, const std::optional<std::string>& albumID) {
  return accountID + '\0' + (albumID ? "A" + *albumID : std::string("N"));
}
std::string pageKey(const std::string& accountID, const std::optional<std::string>& albumID, uint32_t page) {
  return albumKey(accountID, albumID) + '\0' + std::to_string(page);
}

// The assets and total count of a page answer.
std::pair<KLAssets, int32_t> answerOf(KLMivlakTransaction& transaction) {
  if (auto* album = dynamic_cast<KLMivlakGetAlbumTransaction*>(&transaction))
    return {album->assets(), album->totalCount()};
  if (auto* list = dynamic_cast<KLMivlakListAssetsTransaction*>(&transaction))
    return {list->assets(), list->totalCount()};
  return {};
}

}  // namespace

KLAlbumStore::KLAlbumStore(std::shared_ptr<KLMivlakSession> session, std::shared_ptr<KLXmlParser> xmlParser,
                           std::shared_ptr<KLDatabase> database, const std::string& cacheFolder)
    : KLObjectStore(std::move(session), std::move(xmlParser)),
      memoryCache_(std::move(database), cacheFolder) {}

KLAlbumStore::~KLAlbumStore() {
  for (auto& [key, request] : requests_) request.transaction->clearTarget();
}

std::optional<KLAssets> KLAlbumStore::requestAssetsForAlbum(const std::optional<std::string>& albumID,
                                                            const std::string& inAccount, uint32_t page,
                                                            PageAction action, int64_t context,
                                                            int32_t priority) {
  KL_ASSERT_MAIN_THREAD();
  bool shouldRefresh = false;
  std::optional<KLAssets> assets =
      memoryCache_.assetsForAlbum(albumID, inAccount, page, true, &shouldRefresh);
  if ((shouldRefresh && assets) || (!assets && action))
    startTransactionForAlbum(albumID, inAccount, page, std::move(action), context, priority);
  return assets;
}

void KLAlbumStore::refreshAssetsForAlbum(const std::optional<std::string>& albumID,
                                         const std::string& inAccount, uint32_t page, PageAction action,
                                         int64_t context, int32_t priority) {
  KL_ASSERT_MAIN_THREAD();
  startTransactionForAlbum(albumID, inAccount, page, std::move(action), context, priority);
}

std::optional<KLAssets> KLAlbumStore::assetsForAlbumNoTouch(const std::optional<std::string>& albumID,
                                                            const std::string& inAccount, uint32_t page) {
  KL_ASSERT_MAIN_THREAD();
  return memoryCache_.assetsForAlbum(albumID, inAccount, page, false);
}

std::optional<KLAssets> KLAlbumStore::cachedAssetsForAlbum(const std::optional<std::string>& albumID,
                                                           const std::string& inAccount) {
  KL_ASSERT_MAIN_THREAD();
  KLAssets listed;
  for (uint32_t page = 0;; ++page) {
    std::optional<KLAssets> assets = memoryCache_.assetsForAlbum(albumID, inAccount, page, true);
    if (!assets) return std::nullopt;
    listed.insert(listed.end(), assets->begin(), assets->end());
    if (isWholeListing(listed.size(), assets->size(), memoryCache_.assetCountForAlbum(albumID, inAccount)))
      return listed;
  }
}

std::shared_ptr<KLMivlakTransaction> KLAlbumStore::makePageTransaction(
    const std::optional<std::string>& albumID, const std::string& accountID, uint32_t page, uint32_t pageSize,
    bool full) {
  if (albumID) {
    auto call = std::make_shared<KLMivlakGetAlbumTransaction>(accountID, *albumID, session_, xmlParser_);
    call->setReturnType(full ? KLMivlakGetAlbumTransaction::ReturnType::Assets
                             : KLMivlakGetAlbumTransaction::ReturnType::AssetIDs);
    call->setPageSize(static_cast<int32_t>(pageSize));
    call->setPageNumber(static_cast<int32_t>(page));
    return call;
  }
  auto call = std::make_shared<KLMivlakListAssetsTransaction>(accountID, session_, xmlParser_);
  call->setFetchAllAssets(true);
  call->setReturnAllProperties(full);
  call->setPageSize(static_cast<int32_t>(pageSize));
  call->setPageNumber(static_cast<int32_t>(page));
  return call;
}

void KLAlbumStore::startTransactionForAlbum(const std::optional<std::string>& albumID,
                                            const std::string& accountID, uint32_t page, PageAction action,
                                            int64_t context, int32_t priority) {
  std::string key = pageKey(accountID, albumID, page);
  auto found = requests_.find(key);
  if (found != requests_.end()) {
    auto& callbacks = found->second.callbacks;
    bool present = std::any_of(callbacks.begin(), callbacks.end(), [&](const Callback& c) {
      return c.action.sameAs(action) && c.context == context;
    });
    if (action && !present) callbacks.push_back({std::move(action), context});
    return;
  }
  Request request;
  if (action) request.callbacks.push_back({std::move(action), context});
  request.albumID = albumID;
  request.accountID = accountID;
  request.page = page;
  request.transaction = makePageTransaction(albumID, accountID, page, KLAlbumStorePageSize,
                                            assetDetail_ == KLAlbumStoreAssetDetail::Full);
  request.transaction->setPriority(priority);
  request.transaction->setTarget(this, "onGetAssets",
                                 [store = weakFactory_.getWeakPtr(), key](KLMivlakTransaction& t) {
                                   if (KLAlbumStore* self = store.get()) self->onGetAssets(t, key);
                                 });
  auto transaction = request.transaction;
  requests_.emplace(key, std::move(request));
  transaction->schedule();
}

void KLAlbumStore::onGetAssets(KLMivlakTransaction& transaction, const std::string& key) {
  auto found = requests_.find(key);
  if (found == requests_.end() || found->second.transaction.get() != &transaction) return;
  Request request = std::move(found->second);
  requests_.erase(found);
  if (!transaction.success()) return;
  auto [assets, totalCount] = answerOf(transaction);
  if (totalCount < 0) totalCount = 0;
  // A service that answered with the whole album: keep this page's slice.
  if (assets.size() == static_cast<size_t>(totalCount) && assets.size() > KLAlbumStorePageSize) {
    size_t from = std::min<size_t>(size_t{request.page} * KLAlbumStorePageSize, assets.size());
    size_t to = std::min<size_t>(from + KLAlbumStorePageSize, assets.size());
    assets = KLAssets(assets.begin() + from, assets.begin() + to);
  }
  memoryCache_.setAssets(assets, request.albumID, request.accountID, request.page,
                         static_cast<uint32_t>(totalCount));
  // Requesters may cancel each other (or go away) while they are told: each is called only while
  // still registered. The page's callbacks stay where cancelRequestForTarget() reaches them.
  base::WeakPtr<KLAlbumStore> alive = weakFactory_.getWeakPtr();
  std::vector<Callback> callbacks = std::move(request.callbacks);
  delivering_.push_back(&callbacks);
  std::string sizeKey = albumKey(request.accountID, request.albumID);
  std::vector<SizeAction> sizeCallbacks = sizeRequests_[sizeKey];
  for (const SizeAction& callback : sizeCallbacks) {
    const auto& current = sizeRequests_[sizeKey];
    if (std::none_of(current.begin(), current.end(), [&](const SizeAction& c) { return c.sameAs(callback); }))
      continue;
    callback(totalCount);
    if (!alive) return;
  }
  for (size_t i = 0; i < callbacks.size(); ++i) {
    if (!callbacks[i].action) continue;  // cancelled meanwhile
    Callback callback = callbacks[i];    // the registration may be cancelled while it runs
    callback.action(assets, callback.context);
    if (!alive) return;
  }
  std::erase(delivering_, &callbacks);
}

uint32_t KLAlbumStore::requestSizeForAlbum(const std::optional<std::string>& albumID,
                                           const std::string& inAccount, SizeAction action) {
  KL_ASSERT_MAIN_THREAD();
  if (action) {
    auto& list = sizeRequests_[albumKey(inAccount, albumID)];
    if (std::none_of(list.begin(), list.end(), [&](const SizeAction& c) { return c.sameAs(action); }))
      list.push_back(std::move(action));
  }
  return memoryCache_.assetCountForAlbum(albumID, inAccount);
}

void KLAlbumStore::refreshAssetAtIndex(uint32_t index, const std::optional<std::string>& forAlbum,
                                       const std::string& inAccount, AssetAction action, int64_t context) {
  KL_ASSERT_MAIN_THREAD();
  auto transaction = makePageTransaction(forAlbum, inAccount, index, 1, true);
  refreshes_[transaction.get()] = {std::move(action), context};
  transaction->setTarget(
      this, "onRefreshAsset",
      [store = weakFactory_.getWeakPtr(), index, forAlbum, inAccount](KLMivlakTransaction& t) {
        if (KLAlbumStore* self = store.get()) self->onRefreshAsset(t, index, forAlbum, inAccount);
      });
  transaction->schedule();
}

void KLAlbumStore::onRefreshAsset(KLMivlakTransaction& transaction, uint32_t index,
                                  const std::optional<std::string>& albumID, const std::string& accountID) {
  auto found = refreshes_.find(&transaction);
  if (found == refreshes_.end()) return;
  Refresh refresh = std::move(found->second);
  refreshes_.erase(found);
  if (!transaction.success()) return;
  KLAssets fetched = answerOf(transaction).first;
  if (fetched.empty()) return;
  uint32_t page = index / KLAlbumStorePageSize, slot = index % KLAlbumStorePageSize;
  std::optional<KLAssets> cached = memoryCache_.assetsForAlbum(albumID, accountID, page, false);
  if (!cached || slot >= cached->size()) return;
  KLAssets updated = *cached;
  updated[slot] = fetched.front();
  memoryCache_.setAssets(updated, albumID, accountID, page,
                         memoryCache_.assetCountForAlbum(albumID, accountID));
  if (refresh.action) refresh.action(fetched.front(), refresh.context);
}

void KLAlbumStore::invalidateAssetsForAlbum(const std::optional<std::string>& albumID,
                                            const std::string& inAccount) {
  KL_ASSERT_MAIN_THREAD();
  memoryCache_.clearAssetsForAlbum(albumID, inAccount);
}

void KLAlbumStore::clear() {
  KL_ASSERT_MAIN_THREAD();
  for (std::vector<Callback>* callbacks : delivering_)
    for (Callback& callback : *callbacks) callback.action = {};
  for (auto& [key, request] : requests_) request.transaction->cancel();
  requests_.clear();
  sizeRequests_.clear();
  memoryCache_.clear();
}

void KLAlbumStore::cancelRequestForTarget(const void* target) {
  KL_ASSERT_MAIN_THREAD();
  for (auto& [key, request] : requests_)
    std::erase_if(request.callbacks, [target](const Callback& c) { return c.action.targets(target); });
  for (std::vector<Callback>* callbacks : delivering_)
    for (Callback& callback : *callbacks)
      if (callback.action.targets(target)) callback.action = {};
  for (auto& [key, list] : sizeRequests_)
    std::erase_if(list, [target](const SizeAction& c) { return c.targets(target); });
  for (auto& [transaction, refresh] : refreshes_)
    if (refresh.action.targets(target)) refresh.action = {};
}

void KLAlbumStore::cancelTransactionsForTarget(const void* target) {
  KL_ASSERT_MAIN_THREAD();
  for (auto it = requests_.begin(); it != requests_.end();) {
    const auto& callbacks = it->second.callbacks;
    if (callbacks.size() == 1 && callbacks.front().action.targets(target)) {
      session_->cancelTransaction(*it->second.transaction);
      it = requests_.erase(it);
    } else {
      ++it;
    }
  }
}
