#pragma once

// One album's photos (or all the account's, for an album without id) for a screen: an indexed
// sequence whose pages of 20 come in through the album store. The list keeps no assets of its own:
// it reads the store's cached pages, and tells its delegates when a page arrives.
//
// The list registers with the album store; stopFetchingAssets() (and the destructor) cancels those
// registrations and the calls only it waits for, so no answer reaches a list that is gone. Delegates
// are not owned; they may remove themselves (or destroy the list) while being told. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "Classes/store/KLAlbum.h"
#include "Classes/store/objects/KLAlbumList.h"
#include "Classes/store/objects/KLAlbumStore.h"
#include "Platform/base/WeakPtr.h"

class KLAssetList;

class KLAssetListDelegate {
 public:
  virtual ~KLAssetListDelegate() = default;
  virtual void assetListDidUpdateCount(KLAssetList& /*list*/, int32_t /*count*/) {}
  virtual void assetListAssetsPagedIn(KLAssetList& /*list*/, const KLAssets& /*assets*/,
                                      uint32_t /*startingAtIndex*/) {}
  virtual void assetListAssetPagedIn(KLAssetList& /*list*/, const std::shared_ptr<KLAsset>& /*asset*/,
                                     uint32_t /*atIndex*/) {}
};

class KLAssetList {
 public:
  // album needs its account id; without an album id it lists all the account's photos.
  KLAssetList(std::shared_ptr<KLAlbum> album, std::shared_ptr<KLMivlakSession> andSession,
              std::shared_ptr<KLXmlParser> xmlParser, KLAlbumStore& albumStore);
  ~KLAssetList();
  KLAssetList(const KLAssetList&) = delete;
  KLAssetList& operator=(const KLAssetList&) = delete;

  int32_t numberOfAssets() const { return album_->assetCount; }
  const std::shared_ptr<KLAlbum>& album() const { return album_; }
  void startFetchingAssets();
  void stopFetchingAssets();
  // Drops the album's cached pages.
  void refresh();
  // The asset when its page is cached; otherwise null, and the page arrives through the delegates.
  std::shared_ptr<KLAsset> assetAtIndex(uint32_t index, int32_t priority = 1);
  uint32_t indexOfAsset(const KLAsset& asset);
  void refreshAssetAtIndex(uint32_t index);
  static uint32_t pageForIndex(uint32_t index) { return index / KLAlbumStorePageSize; }
  void addDelegate(KLAssetListDelegate* delegate);
  // Removes every occurrence.
  void removeDelegate(KLAssetListDelegate* delegate);

 private:
  void onAssets(const KLAssets& assets, uint32_t page);
  void onAssetCount(int32_t count);
  void pagedIn(const KLAssets& assets, uint32_t firstIndex);
  // Calls tell on every delegate still registered; false when the list went away meanwhile.
  template <typename Tell>
  bool tellDelegates(Tell tell);
  KLAlbumStore::PageAction pageAction();

  std::shared_ptr<KLAlbum> album_;
  std::shared_ptr<KLMivlakSession> session_;
  std::shared_ptr<KLXmlParser> xmlParser_;
  KLAlbumStore& albumStore_;
  std::vector<KLAssetListDelegate*> delegates_;
  base::WeakPtrFactory<KLAssetList> weakFactory_{this};
};
