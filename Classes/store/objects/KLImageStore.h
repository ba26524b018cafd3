#pragma once

// Thumbnails (64 pixels) and screen-sized renditions (480) of photos, through the picture caches
// (KLMemoryCache and its KLDiskCache) and the get-thumbnail call. A 480 picture is fetched as 1024
// and scaled down to 480 before it is cached; every comparison of sizes counts 480 as 1024.
//
// A request returns the cached picture at once when it has the size asked for (or nothing, with a
// scaled copy delivered later when the cached one is larger, or the smaller one as a placeholder
// while the right size is fetched). A picture that came from disk is revalidated with
// If-Modified-Since; a newer or larger picture reaches every registered requester through the memory
// cache's change notification. Progress observers may wait for a fetch that has not started yet.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/imaging/KLImageProcessor.h"
#include "Classes/service/KLMivlakGetThumbnailTransaction.h"
#include "Classes/store/KLAsset.h"
#include "Classes/store/KLMemoryCache.h"
#include "Classes/store/objects/KLObjectStore.h"
#include "Platform/base/WeakPtr.h"

inline constexpr uint32_t KLImageStoreStandardSmallSize = 64;
inline constexpr uint32_t KLImageStoreStandardLargeSize = 480;

class KLImageStore : public KLObjectStore {
 public:
  // Called with the picture (null when the fetch failed) and the requester's context.
  using Action = base::TargetAction<gfx::ImageRef, int64_t>;

  // With the picture caches of the application's cache folder.
  KLImageStore(std::shared_ptr<KLMivlakSession> session, std::shared_ptr<KLXmlParser> xmlParser);
  KLImageStore(std::shared_ptr<KLMivlakSession> session, std::shared_ptr<KLXmlParser> xmlParser,
               std::unique_ptr<KLMemoryCache> memoryCache);
  // Calls in flight are cut off from the store.
  ~KLImageStore() override;

  // The picture at once, or null (then, with an action, it arrives through it). returnedImageSize
  // is set to the size of the cached picture returned or scaled (0 when none).
  gfx::ImageRef requestImageWithAssetID(const std::string& assetID, const std::string& inAccount,
                                        uint32_t ofSize, Action action = {}, int64_t context = 0,
                                        bool forceRefresh = false, int32_t priority = 1,
                                        uint32_t* returnedImageSize = nullptr);
  gfx::ImageRef requestImageWithAsset(const KLAsset& asset, uint32_t ofSize, Action action = {},
                                      int64_t context = 0, bool forceRefresh = false, int32_t priority = 1,
                                      uint32_t* returnedImageSize = nullptr);
  // Attaches observer to the call fetching that picture, or keeps it for the call that starts next;
  // nullptr removes it.
  void setProgressDelegate(KLMivlakTransactionProgressDelegate* observer, const std::string& forAsset,
                           const std::string& inAccount);
  void cancelRequestForTarget(const void* target) override;
  // Forgets every picture and every request (sign-out).
  void clear();

  KLMemoryCache& memoryCache() { return *memoryCache_; }
  // True while a fetch, a revalidation or a scaling of a cached picture is in flight.
  bool hasPendingWork() const {
    return !requests_.empty() || !updates_.empty() || pendingResizes_ > 0 || !resizesForTarget_.empty();
  }

  // The size a request of `size` is sent as (480 as 1024).
  static uint32_t transactionSize(uint32_t size);

 private:
  struct Callback {
    Action action;
    int64_t context = 0;
    uint32_t imageSize = 0;
  };
  struct Request {
    std::vector<Callback> callbacks;
    std::shared_ptr<KLMivlakGetThumbnailTransaction> transaction;
  };

  std::shared_ptr<KLMivlakGetThumbnailTransaction> makeTransaction(const std::string& accountID,
                                                                   const std::string& assetID, uint32_t size,
                                                                   bool update);
  void addCallback(Request& request, Callback callback);
  void onGetThumbnail(KLMivlakTransaction& transaction);
  void onUpdateThumbnail(KLMivlakTransaction& transaction);
  // Stores the answer's bytes (a 1024 answer scaled to 480 and re-encoded first), then done(image).
  void storeAnswer(KLMivlakGetThumbnailTransaction& transaction, std::function<void(gfx::ImageRef)> done);
  void notifyCallbacksTransactionCompleted(const std::string& key, gfx::ImageRef image);
  void updateImageForAsset(const std::string& assetID, const std::string& accountID, uint32_t size,
                           bool ignoreCache);

  std::unique_ptr<KLMemoryCache> memoryCache_;
  KLImageProcessor imageProcessor_;
  std::map<std::string, Request> requests_;
  std::map<std::string, KLMivlakTransactionProgressDelegate*> progressDelegates_;
  std::map<std::string, std::shared_ptr<KLMivlakGetThumbnailTransaction>> updates_;
  int pendingResizes_ = 0;                       // the store's own (answers of 1024 scaled to 480)
  std::map<const void*, int> resizesForTarget_;  // cached pictures scaled for a requester
  // The callbacks of the answers being delivered (cancelled ones are cleared in place).
  std::vector<std::vector<Callback>*> delivering_;
  base::WeakPtrFactory<KLImageStore> weakFactory_{this};
};
