#include "Classes/store/objects/KLAccountStore.h"

#include <algorithm>

#include "Classes/service/KLMivlakGetAlbumTransaction.h"
#include "Platform/base/MainThread.h"

KLAccountStore::KLAccountStore(std::shared_ptr<KLMivlakSession> session,
                               std::shared_ptr<KLXmlParser> xmlParser, std::shared_ptr<KLDatabase> database,
                               const std::string& cacheFolder)
    : KLObjectStore(std::move(session), std::move(xmlParser)),
      memoryCache_(std::move(database), cacheFolder) {}

KLAccountStore::~KLAccountStore() {
  for (auto& [key, request] : requests_) request.transaction->clearTarget();
  for (auto& [key, request] : countRequests_) request.transaction->clearTarget();
}

std::optional<KLAlbums> KLAccountStore::requestAlbumsForAccount(const std::string& accountID,
                                                                KLAccountAlbumsCallback callback) {
  KL_ASSERT_MAIN_THREAD();
  bool shouldRefresh = false;
  std::optional<KLAlbums> albums = memoryCache_.albumsForAccount(accountID, &shouldRefresh);
  bool hasTarget = static_cast<bool>(callback.onGetAlbums);
  if (!((shouldRefresh && albums) || (!albums && hasTarget))) return albums;
  const KLAlbums* listedSoFar = startAlbums(accountID, std::move(callback));
  // Joining a first listing under way: the pages so far, the rest comes through the callback.
  if (!albums && hasTarget && listedSoFar && !listedSoFar->empty()) return *listedSoFar;
  return albums;
}

void KLAccountStore::refreshAlbumsForAccount(const std::string& accountID, KLAccountAlbumsCallback callback) {
  KL_ASSERT_MAIN_THREAD();
  startAlbums(accountID, std::move(callback));
}

const KLAlbums* KLAccountStore::startAlbums(const std::string& accountID, KLAccountAlbumsCallback callback) {
  bool hasTarget = static_cast<bool>(callback.onGetAlbums);
  auto found = requests_.find(accountID);
  if (found != requests_.end()) {
    if (hasTarget && !KLAccountMemoryCache::isCallback(callback, found->second.callbacks))
      found->second.callbacks.push_back(std::move(callback));
    return &found->second.listed;
  }
  AlbumsRequest request;
  if (hasTarget) request.callbacks.push_back(std::move(callback));
  request.transaction = std::make_shared<KLMivlakGetAlbumsTransaction>(accountID, session_, xmlParser_);
  auto transaction = request.transaction;
  requests_.emplace(accountID, std::move(request));
  scheduleAlbums(accountID, transaction);
  return nullptr;
}

void KLAccountStore::scheduleAlbums(const std::string& accountID,
                                    std::shared_ptr<KLMivlakGetAlbumsTransaction> transaction) {
  transaction->setTarget(this, "onGetAlbums", [store = weakFactory_.getWeakPtr()](KLMivlakTransaction& t) {
    if (KLAccountStore* self = store.get()) self->onGetAlbums(t);
  });
  (void)accountID;
  transaction->schedule();
}

void KLAccountStore::onGetAlbums(KLMivlakTransaction& t) {
  auto& transaction = static_cast<KLMivlakGetAlbumsTransaction&>(t);
  const std::string accountID = transaction.accountID();
  auto found = requests_.find(accountID);
  if (found == requests_.end() || found->second.transaction.get() != &transaction) return;
  auto keep = found->second.transaction;
  if (!transaction.success()) {
    std::vector<KLAccountAlbumsCallback> callbacks = std::move(found->second.callbacks);
    requests_.erase(found);
    // Pages told already replaced what the requesters showed: the cached list is told again.
    if (transaction.askedPageNumber() > 0)
      if (std::optional<KLAlbums> cached = memoryCache_.albumsForAccount(accountID))
        memoryCache_.setAlbums(*cached, callbacks, accountID);
    memoryCache_.albumLoadingFailedForAccount(accountID, std::move(callbacks));
    return;
  }
  std::vector<KLAccountAlbumsCallback> callbacks = found->second.callbacks;
  const KLAlbums& page = transaction.albums();
  const bool firstPage = transaction.askedPageNumber() == 0;
  KLAlbums& listed = found->second.listed;
  if (firstPage) listed.clear();
  listed.insert(listed.end(), page.begin(), page.end());
  // The next page is asked for before the callbacks run, so a requester that cancels meanwhile is
  // dropped from the request as well.
  if (transaction.hasMorePages()) {
    found->second.transaction = transaction.createNextPageTransaction();
    scheduleAlbums(accountID, found->second.transaction);
    memoryCache_.deliverListedAlbums(page, firstPage, std::move(callbacks), accountID);
    return;
  }
  KLAlbums whole = std::move(listed);
  requests_.erase(found);
  memoryCache_.setListedAlbums(whole, page, firstPage, std::move(callbacks), accountID);
}

int32_t KLAccountStore::requestAssetCountForAccount(const std::string& accountID,
                                                    KLAccountCountCallback callback) {
  KL_ASSERT_MAIN_THREAD();
  bool shouldRefresh = false;
  int32_t count = memoryCache_.assetCountForAccount(accountID, &shouldRefresh);
  bool known = count != KLAccountCacheNotFound;
  bool hasTarget = static_cast<bool>(callback);
  if (!((shouldRefresh && known) || (!known && hasTarget))) return count;
  auto found = countRequests_.find(accountID);
  if (found != countRequests_.end()) {
    auto& callbacks = found->second.callbacks;
    if (hasTarget &&
        std::none_of(callbacks.begin(), callbacks.end(), [&](const auto& c) { return c.sameAs(callback); }))
      callbacks.push_back(std::move(callback));
    return count;
  }
  CountRequest request;
  if (hasTarget) request.callbacks.push_back(std::move(callback));
  request.transaction = std::make_shared<KLMivlakListAssetsTransaction>(accountID, session_, xmlParser_);
  request.transaction->setTarget(this, "onSearchResources",
                                 [store = weakFactory_.getWeakPtr()](KLMivlakTransaction& t) {
                                   if (KLAccountStore* self = store.get()) self->onSearchResources(t);
                                 });
  auto transaction = request.transaction;
  countRequests_.emplace(accountID, std::move(request));
  transaction->schedule();
  return count;
}

void KLAccountStore::onSearchResources(KLMivlakTransaction& t) {
  auto& transaction = static_cast<KLMivlakListAssetsTransaction&>(t);
  auto found = countRequests_.find(transaction.accountID());
  if (found == countRequests_.end() || found->second.transaction.get() != &transaction) return;
  std::vector<KLAccountCountCallback> callbacks = std::move(found->second.callbacks);
  countRequests_.erase(found);
  if (transaction.success())
    memoryCache_.setAssetCount(std::max(0, transaction.totalCount()), std::move(callbacks),
                               transaction.accountID());
}

void KLAccountStore::updateAlbum(std::shared_ptr<KLAlbum> album) {
  KL_ASSERT_MAIN_THREAD();
  if (!album || !album->albumID || !album->accountID) return;
  auto transaction = std::make_shared<KLMivlakGetAlbumTransaction>(album, session_, xmlParser_);
  transaction->setReturnType(KLMivlakGetAlbumTransaction::ReturnType::AlbumOnly);
  ++updates_;
  transaction->setTarget(this, "onUpdateAlbum", [store = weakFactory_.getWeakPtr()](KLMivlakTransaction& t) {
    KLAccountStore* self = store.get();
    if (!self) return;
    --self->updates_;
    auto& call = static_cast<KLMivlakGetAlbumTransaction&>(t);
    if (call.success()) self->memoryCache_.updateAlbum(*call.album());
  });
  transaction->schedule();
}

void KLAccountStore::clearAlbumsForAccount(const std::string& accountID) {
  KL_ASSERT_MAIN_THREAD();
  memoryCache_.clearAlbumsForAccount(accountID);
  if (auto found = requests_.find(accountID); found != requests_.end()) {
    found->second.transaction->cancel();
    requests_.erase(found);
  }
  if (auto found = countRequests_.find(accountID); found != countRequests_.end()) {
    found->second.transaction->cancel();
    countRequests_.erase(found);
  }
}

void KLAccountStore::clear() {
  KL_ASSERT_MAIN_THREAD();
  for (auto& [key, request] : requests_) request.transaction->cancel();
  for (auto& [key, request] : countRequests_) request.transaction->cancel();
  requests_.clear();
  countRequests_.clear();
  memoryCache_.clear();
}

void KLAccountStore::cancelRequestForTarget(const void* target) {
  KL_ASSERT_MAIN_THREAD();
  for (auto& [key, request] : requests_)
    std::erase_if(request.callbacks, [target](const auto& c) { return c.onGetAlbums.targets(target); });
  for (auto& [key, request] : countRequests_)
    std::erase_if(request.callbacks, [target](const auto& c) { return c.targets(target); });
  memoryCache_.cancelRequestForTarget(target);
}
