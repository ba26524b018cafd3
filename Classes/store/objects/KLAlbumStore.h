#pragma once

// Pages of an album's photos (20 to a page), or of all the account's photos (no album id), and album
// sizes, through the album caches (KLAlbumMemoryCache over the cache database) and the get-album and
// list-assets calls. A page read back from the database is returned at once and fetched again; a
// missing page is fetched when a requester waits for it. When a service answers a page request with
// the whole album, only that page's slice is kept.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/service/KLMivlakTransaction.h"
#include "Classes/store/KLAlbumCaches.h"
#include "Classes/store/objects/KLObjectStore.h"
#include "Platform/base/WeakPtr.h"

inline constexpr uint32_t KLAlbumStorePageSize = KLAlbumCachePageSize;

// How much of each asset a page fetch asks for: ids and hrefs (enough for thumbnails), or every
// property (captions too).
enum class KLAlbumStoreAssetDetail { IDs, Full };

class KLAlbumStore : public KLObjectStore {
 public:
  // Called with a page's assets and the requester's context.
  using PageAction = base::TargetAction<const KLAssets&, int64_t>;
  // Called with an album's total count after every page load of that album.
  using SizeAction = base::TargetAction<int32_t>;
  // Called with a refreshed asset and the requester's context.
  using AssetAction = base::TargetAction<std::shared_ptr<KLAsset>, int64_t>;

  KLAlbumStore(std::shared_ptr<KLMivlakSession> session, std::shared_ptr<KLXmlParser> xmlParser,
               std::shared_ptr<KLDatabase> database, const std::string& cacheFolder);
  ~KLAlbumStore() override;

  // The cached page (then fetched again when it came from the database), or nullopt (then fetched
  // when an action is given, and delivered through it).
  std::optional<KLAssets> requestAssetsForAlbum(const std::optional<std::string>& albumID,
                                                const std::string& inAccount, uint32_t page,
                                                PageAction action = {}, int64_t context = 0,
                                                int32_t priority = 1);
  // Fetches the page from the service whether or not it is cached (or joins the fetch under way).
  // The cached page stays until a good answer replaces it; a failed fetch leaves it as it was.
  void refreshAssetsForAlbum(const std::optional<std::string>& albumID, const std::string& inAccount,
                             uint32_t page, PageAction action, int64_t context = 0, int32_t priority = 1);
  std::optional<KLAssets> assetsForAlbumNoTouch(const std::optional<std::string>& albumID,
                                                const std::string& inAccount, uint32_t page);
  // The album's whole list from the caches alone, page after page up to the cached total (or an empty
  // page); nullopt when a page before that is missing. A listing cut short by a failed call leaves its
  // first pages cached: they are not the album, and a listing shown from the caches never stops there.
  std::optional<KLAssets> cachedAssetsForAlbum(const std::optional<std::string>& albumID,
                                               const std::string& inAccount);
  // Whether a listing of listedCount assets, the last page of which holds lastPageCount, is the whole
  // album of totalCount assets: the total is reached, or the service had no more.
  static bool isWholeListing(size_t listedCount, size_t lastPageCount, uint32_t totalCount) {
    return lastPageCount == 0 || listedCount >= totalCount;
  }
  // The cached count (0 when unknown); the action hears the count after every page load.
  uint32_t requestSizeForAlbum(const std::optional<std::string>& albumID, const std::string& inAccount,
                               SizeAction action);
  void refreshAssetAtIndex(uint32_t index, const std::optional<std::string>& forAlbum,
                           const std::string& inAccount, AssetAction action, int64_t context = 0);
  void invalidateAssetsForAlbum(const std::optional<std::string>& albumID, const std::string& inAccount);
  void clear();
  void cancelRequestForTarget(const void* target) override;
  // Cancels the calls whose only requester is target.
  void cancelTransactionsForTarget(const void* target);

  void setAssetDetail(KLAlbumStoreAssetDetail detail) { assetDetail_ = detail; }
  KLAlbumMemoryCache& memoryCache() { return memoryCache_; }
  bool hasPendingWork() const { return !requests_.empty() || !refreshes_.empty(); }

 private:
  struct Callback {
    PageAction action;
    int64_t context = 0;
  };
  struct Request {
    std::vector<Callback> callbacks;
    std::shared_ptr<KLMivlakTransaction> transaction;
    std::optional<std::string> albumID;
    std::string accountID;
    uint32_t page = 0;
  };

  void startTransactionForAlbum(const std::optional<std::string>& albumID, const std::string& accountID,
                                uint32_t page, PageAction action, int64_t context, int32_t priority);
  std::shared_ptr<KLMivlakTransaction> makePageTransaction(const std::optional<std::string>& albumID,
                                                           const std::string& accountID, uint32_t page,
                                                           uint32_t pageSize, bool full);
  void onGetAssets(KLMivlakTransaction& transaction, const std::string& key);
  void onRefreshAsset(KLMivlakTransaction& transaction, uint32_t index,
                      const std::optional<std::string>& albumID, const std::string& accountID);

  KLAlbumMemoryCache memoryCache_;
  std::map<std::string, Request> requests_;
  std::map<std::string, std::vector<SizeAction>> sizeRequests_;
  KLAlbumStoreAssetDetail assetDetail_ = KLAlbumStoreAssetDetail::IDs;
  struct Refresh {
    AssetAction action;
    int64_t context = 0;
  };
  std::map<const KLMivlakTransaction*, Refresh> refreshes_;
  // The callbacks of the answers being delivered (cancelled ones are cleared in place).
  std::vector<std::vector<Callback>*> delivering_;
  base::WeakPtrFactory<KLAlbumStore> weakFactory_{this};
};
