#include "Classes/store/objects/KLImageStore.h"

#include <algorithm>

#include "Classes/imaging/KLGraphics.h"
#include "Platform/base/MainThread.h"
#include "Platform/gfx/Codecs.h"

namespace {

constexpr uint32_t kFetchedLargeSize = 1024;
constexpr float kRescaledQuality = 0.8f;

std::string keyFor(const std::string& accountID, const std::string& assetID) {
  return KLMemoryCache::keyForAccountID(accountID, assetID);
}

gfx::ImageRef decode(const base::Data& bytes) {
  auto image = gfx::decodeImage(bytes);
  return image ? *image : nullptr;
}

}  // namespace

uint32_t KLImageStore::transactionSize(uint32_t size) {
  return size == KLImageStoreStandardLargeSize ? kFetchedLargeSize : size;
}

KLImageStore::KLImageStore(std::shared_ptr<KLMivlakSession> session, std::shared_ptr<KLXmlParser> xmlParser)
    : KLImageStore(std::move(session), std::move(xmlParser), std::make_unique<KLMemoryCache>()) {}

KLImageStore::KLImageStore(std::shared_ptr<KLMivlakSession> session, std::shared_ptr<KLXmlParser> xmlParser,
                           std::unique_ptr<KLMemoryCache> memoryCache)
    : KLObjectStore(std::move(session), std::move(xmlParser)), memoryCache_(std::move(memoryCache)) {
  imageProcessor_.start();
}

KLImageStore::~KLImageStore() {
  imageProcessor_.unscheduleTarget(this);
  for (auto& [key, request] : requests_) request.transaction->clearTarget();
  for (auto& [key, update] : updates_) update->clearTarget();
}

gfx::ImageRef KLImageStore::requestImageWithAsset(const KLAsset& asset, uint32_t ofSize, Action action,
                                                  int64_t context, bool forceRefresh, int32_t priority,
                                                  uint32_t* returnedImageSize) {
  KL_ASSERT_MAIN_THREAD();
  return requestImageWithAssetID(asset.assetID.value_or(""), asset.accountID.value_or(""), ofSize,
                                 std::move(action), context, forceRefresh, priority, returnedImageSize);
}

gfx::ImageRef KLImageStore::requestImageWithAssetID(const std::string& assetID, const std::string& inAccount,
                                                    uint32_t ofSize, Action action, int64_t context,
                                                    bool forceRefresh, int32_t priority,
                                                    uint32_t* returnedImageSize) {
  KL_ASSERT_MAIN_THREAD();
  if (returnedImageSize) *returnedImageSize = 0;
  if (assetID.empty() || inAccount.empty() || ofSize == 0) return nullptr;
  if (forceRefresh) memoryCache_->removeImageForAsset(assetID, inAccount);

  KLMemoryCache::Lookup cached = memoryCache_->imageForAsset(assetID, inAccount);
  bool shouldRefresh = cached.shouldRefresh || forceRefresh;
  if (returnedImageSize) *returnedImageSize = cached.image ? cached.size : 0;
  gfx::ImageRef placeholder;
  if (cached.image) {
    if (cached.size >= ofSize) {
      bool larger = cached.size > ofSize;
      if (larger && action) {
        // The requester gets the picture scaled to its size through its callback.
        Action requester = action;
        ++resizesForTarget_[action.target()];
        imageProcessor_.scheduleResizeOfImage(
            cached.image, ofSize,
            KLImageProcessor::Callback(action.target(), action.action(),
                                       [requester, context, store = weakFactory_.getWeakPtr()](
                                           gfx::ImageRef image, const std::any&) {
                                         if (KLImageStore* self = store.get()) {
                                           auto count = self->resizesForTarget_.find(requester.target());
                                           if (count != self->resizesForTarget_.end() && --count->second == 0)
                                             self->resizesForTarget_.erase(count);
                                         }
                                         requester(std::move(image), context);
                                       }));
      }
      memoryCache_->setTarget(action, context, ofSize, assetID, inAccount);
      if (shouldRefresh) updateImageForAsset(assetID, inAccount, cached.size, forceRefresh);
      return larger ? nullptr : cached.image;
    }
    placeholder = cached.image;  // smaller: shown while the right size is fetched
  }

  std::string key = keyFor(inAccount, assetID);
  uint32_t wanted = transactionSize(ofSize);
  Callback callback{action, context, ofSize};
  auto found = requests_.find(key);
  if (found != requests_.end()) {
    Request& request = found->second;
    std::shared_ptr<KLMivlakGetThumbnailTransaction> created;
    if (request.transaction->size() < wanted) {
      if (!request.transaction->hasExecuted()) {
        request.transaction->setSize(wanted);
      } else {
        request.transaction->clearTarget();
        created = makeTransaction(inAccount, assetID, ofSize, false);
        request.transaction = created;
      }
      request.transaction->setPriority(priority);
    }
    if (action) addCallback(request, std::move(callback));
    if (created) created->schedule();
    return placeholder;
  }

  Request request;
  if (action) request.callbacks.push_back(std::move(callback));
  request.transaction = makeTransaction(inAccount, assetID, ofSize, false);
  request.transaction->setPriority(priority);
  if (auto observer = progressDelegates_.find(key); observer != progressDelegates_.end()) {
    request.transaction->setProgressDelegate(observer->second);
    progressDelegates_.erase(observer);
  }
  auto transaction = request.transaction;
  requests_.emplace(key, std::move(request));
  transaction->schedule();
  return placeholder;
}

std::shared_ptr<KLMivlakGetThumbnailTransaction> KLImageStore::makeTransaction(const std::string& accountID,
                                                                               const std::string& assetID,
                                                                               uint32_t size, bool update) {
  auto transaction =
      std::make_shared<KLMivlakGetThumbnailTransaction>(accountID, assetID, session_, xmlParser_);
  transaction->setSize(transactionSize(size));
  auto store = weakFactory_.getWeakPtr();
  if (update)
    transaction->setTarget(this, "onUpdateThumbnail", [store](KLMivlakTransaction& t) {
      if (KLImageStore* self = store.get()) self->onUpdateThumbnail(t);
    });
  else
    transaction->setTarget(this, "onGetThumbnail", [store](KLMivlakTransaction& t) {
      if (KLImageStore* self = store.get()) self->onGetThumbnail(t);
    });
  return transaction;
}

void KLImageStore::addCallback(Request& request, Callback callback) {
  for (const Callback& existing : request.callbacks)
    if (existing.action.sameAs(callback.action) && existing.context == callback.context &&
        existing.imageSize == callback.imageSize)
      return;
  request.callbacks.push_back(std::move(callback));
}

void KLImageStore::storeAnswer(KLMivlakGetThumbnailTransaction& transaction,
                               std::function<void(gfx::ImageRef)> done) {
  const base::Data& bytes = *transaction.imageData();
  std::string lastModified = transaction.lastModified().value_or("");
  std::string accountID = transaction.accountID(), assetID = transaction.assetID();
  gfx::ImageRef image = decode(bytes);
  if (!image) {
    done(nullptr);
    return;
  }
  if (transaction.size() != kFetchedLargeSize) {
    memoryCache_->setImage(bytes, transaction.size(), lastModified, assetID, accountID);
    done(image);
    return;
  }
  ++pendingResizes_;
  imageProcessor_.scheduleResizeOfImage(
      image, KLImageStoreStandardLargeSize,
      KLImageProcessor::Callback(
          this, "onThumbnailResized",
          [this, accountID, assetID, lastModified, done](gfx::ImageRef scaled, const std::any&) {
            --pendingResizes_;
            std::optional<base::Data> jpeg;
            if (scaled) jpeg = gfx::encodeJpeg(*scaled, kRescaledQuality);
            if (jpeg)
              memoryCache_->setImage(std::move(*jpeg), KLImageStoreStandardLargeSize, lastModified, assetID,
                                     accountID);
            done(scaled);
          }));
}

void KLImageStore::onGetThumbnail(KLMivlakTransaction& t) {
  auto& transaction = static_cast<KLMivlakGetThumbnailTransaction&>(t);
  std::string key = keyFor(transaction.accountID(), transaction.assetID());
  auto found = requests_.find(key);
  if (found == requests_.end() || found->second.transaction.get() != &transaction) return;
  if (!transaction.success()) {
    notifyCallbacksTransactionCompleted(key, nullptr);
    return;
  }
  auto keep = found->second.transaction;  // alive while its bytes are scaled
  storeAnswer(transaction, [this, key, keep](gfx::ImageRef image) {
    auto request = requests_.find(key);
    if (request == requests_.end() || request->second.transaction != keep) return;
    notifyCallbacksTransactionCompleted(key, std::move(image));
  });
}

void KLImageStore::notifyCallbacksTransactionCompleted(const std::string& key, gfx::ImageRef image) {
  auto found = requests_.find(key);
  if (found == requests_.end()) return;
  Request request = std::move(found->second);
  requests_.erase(found);
  // Requesters may cancel each other (or close the store) while they are told: each is called only
  // while still registered. The callbacks stay where cancelRequestForTarget() reaches them.
  std::vector<Callback> callbacks = std::move(request.callbacks);
  delivering_.push_back(&callbacks);
  base::WeakPtr<KLImageStore> alive = weakFactory_.getWeakPtr();
  for (size_t i = 0; i < callbacks.size(); ++i) {
    if (!callbacks[i].action) continue;  // cancelled meanwhile
    Callback callback = callbacks[i];    // the registration may be cancelled while it runs
    if (image) {
      memoryCache_->setTarget(callback.action, callback.context, callback.imageSize,
                              request.transaction->assetID(), request.transaction->accountID());
    }
    callback.action(image ? ResizeImage(image, callback.imageSize) : nullptr, callback.context);
    if (!alive) return;  // a requester closed the store
  }
  std::erase(delivering_, &callbacks);
}

void KLImageStore::updateImageForAsset(const std::string& assetID, const std::string& accountID,
                                       uint32_t size, bool ignoreCache) {
  std::string key = keyFor(accountID, assetID);
  auto found = updates_.find(key);
  if (found != updates_.end()) {
    if (found->second->size() >= transactionSize(size)) return;
    found->second->clearTarget();
  }
  auto transaction = makeTransaction(accountID, assetID, size, true);
  if (!ignoreCache) transaction->setIfModifiedSince(memoryCache_->lastModifiedForAsset(assetID, accountID));
  updates_[key] = transaction;
  transaction->schedule();
}

void KLImageStore::onUpdateThumbnail(KLMivlakTransaction& t) {
  auto& transaction = static_cast<KLMivlakGetThumbnailTransaction&>(t);
  std::string key = keyFor(transaction.accountID(), transaction.assetID());
  auto found = updates_.find(key);
  if (found == updates_.end() || found->second.get() != &transaction) return;
  auto keep = found->second;
  updates_.erase(found);
  if (transaction.notModified() || !transaction.success()) return;
  storeAnswer(transaction, [keep](gfx::ImageRef) {});
}

void KLImageStore::setProgressDelegate(KLMivlakTransactionProgressDelegate* observer,
                                       const std::string& forAsset, const std::string& inAccount) {
  KL_ASSERT_MAIN_THREAD();
  std::string key = keyFor(inAccount, forAsset);
  if (auto found = requests_.find(key); found != requests_.end()) {
    found->second.transaction->setProgressDelegate(observer);
    return;
  }
  if (observer)
    progressDelegates_[key] = observer;
  else
    progressDelegates_.erase(key);
}

void KLImageStore::cancelRequestForTarget(const void* target) {
  KL_ASSERT_MAIN_THREAD();
  for (auto& [key, request] : requests_)
    std::erase_if(request.callbacks, [target](const Callback& c) { return c.action.targets(target); });
  for (std::vector<Callback>* callbacks : delivering_)
    for (Callback& callback : *callbacks)
      if (callback.action.targets(target)) callback.action = {};
  memoryCache_->cancelRequestForTarget(target);
  imageProcessor_.unscheduleTarget(target);
  resizesForTarget_.erase(target);
  for (auto& [key, request] : requests_)
    if (request.transaction->progressDelegate() == target) request.transaction->setProgressDelegate(nullptr);
  std::erase_if(progressDelegates_, [target](const auto& entry) { return entry.second == target; });
}

void KLImageStore::clear() {
  KL_ASSERT_MAIN_THREAD();
  for (std::vector<Callback>* callbacks : delivering_)
    for (Callback& callback : *callbacks) callback.action = {};
  for (auto& [key, request] : requests_) request.transaction->cancel();
  for (auto& [key, update] : updates_) update->cancel();
  requests_.clear();
  updates_.clear();
  progressDelegates_.clear();
  memoryCache_->clear();
}
