#pragma once

// An account's album list and total photo count, through the account caches (KLAccountMemoryCache
// over the cache database) and the get-albums (every page in turn) and list-assets calls. The
// callbacks are kept and called by the account memory cache: album callbacks once per page (true
// for the first), count callbacks with each new count.
//
// A listing becomes the account's cached list only when its last page has arrived. When a later page
// fails, the list cached before (or none) stays, and the requesters, who were told the first pages,
// are told that list again (true) before they hear of the failure.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/service/KLMivlakGetAlbumsTransaction.h"
#include "Classes/service/KLMivlakListAssetsTransaction.h"
#include "Classes/store/KLAccountCaches.h"
#include "Classes/store/objects/KLObjectStore.h"
#include "Platform/base/WeakPtr.h"

class KLAccountStore : public KLObjectStore {
 public:
  KLAccountStore(std::shared_ptr<KLMivlakSession> session, std::shared_ptr<KLXmlParser> xmlParser,
                 std::shared_ptr<KLDatabase> database, const std::string& cacheFolder);
  ~KLAccountStore() override;

  // The cached list (then fetched again when it came from the database), or nullopt (then fetched
  // when a callback is given). A requester joining the first listing of an account gets the pages
  // listed so far instead of nullopt.
  std::optional<KLAlbums> requestAlbumsForAccount(const std::string& accountID,
                                                  KLAccountAlbumsCallback callback);
  // Lists the albums from the service whether or not they are cached (or joins the listing under
  // way). The cached list stays until the whole new listing has arrived, which then replaces it; a
  // failed listing leaves it as it was.
  void refreshAlbumsForAccount(const std::string& accountID, KLAccountAlbumsCallback callback);
  // The cached count, or KLAccountCacheNotFound.
  int32_t requestAssetCountForAccount(const std::string& accountID, KLAccountCountCallback callback);
  // Fetches the album's own fields again and tells the album callbacks.
  void updateAlbum(std::shared_ptr<KLAlbum> album);
  void clearAlbumsForAccount(const std::string& accountID);
  void clear();
  void cancelRequestForTarget(const void* target) override;

  KLAccountMemoryCache& memoryCache() { return memoryCache_; }
  bool hasPendingWork() const { return !requests_.empty() || !countRequests_.empty() || updates_ > 0; }

 private:
  struct AlbumsRequest {
    std::vector<KLAccountAlbumsCallback> callbacks;
    std::shared_ptr<KLMivlakGetAlbumsTransaction> transaction;
    KLAlbums listed;  // the pages that arrived so far
  };
  struct CountRequest {
    std::vector<KLAccountCountCallback> callbacks;
    std::shared_ptr<KLMivlakListAssetsTransaction> transaction;
  };

  // Starts a listing, or joins the one under way (then returns the pages it listed so far).
  const KLAlbums* startAlbums(const std::string& accountID, KLAccountAlbumsCallback callback);
  void scheduleAlbums(const std::string& accountID,
                      std::shared_ptr<KLMivlakGetAlbumsTransaction> transaction);
  void onGetAlbums(KLMivlakTransaction& transaction);
  void onSearchResources(KLMivlakTransaction& transaction);

  KLAccountMemoryCache memoryCache_;
  std::map<std::string, AlbumsRequest> requests_;
  std::map<std::string, CountRequest> countRequests_;
  int updates_ = 0;
  base::WeakPtrFactory<KLAccountStore> weakFactory_{this};
};
