#include "Classes/store/objects/KLAssetList.h"

#include <algorithm>

#include "Platform/base/MainThread.h"

KLAssetList::KLAssetList(std::shared_ptr<KLAlbum> album, std::shared_ptr<KLMivlakSession> andSession,
                         std::shared_ptr<KLXmlParser> xmlParser, KLAlbumStore& albumStore)
    : album_(std::move(album)),
      session_(std::move(andSession)),
      xmlParser_(std::move(xmlParser)),
      albumStore_(albumStore) {}

KLAssetList::~KLAssetList() { stopFetchingAssets(); }

template <typename Tell>
bool KLAssetList::tellDelegates(Tell tell) {
  base::WeakPtr<KLAssetList> alive = weakFactory_.getWeakPtr();
  std::vector<KLAssetListDelegate*> delegates = delegates_;
  for (KLAssetListDelegate* delegate : delegates) {
    if (std::find(delegates_.begin(), delegates_.end(), delegate) == delegates_.end()) continue;
    tell(*delegate);
    if (!alive) return false;
  }
  return true;
}

KLAlbumStore::PageAction KLAssetList::pageAction() {
  return KLAlbumStore::PageAction(this, "onAssets", [this](const KLAssets& assets, int64_t page) {
    onAssets(assets, static_cast<uint32_t>(page));
  });
}

void KLAssetList::startFetchingAssets() {
  KL_ASSERT_MAIN_THREAD();
  const std::string accountID = album_->accountID.value_or("");
  uint32_t count = albumStore_.requestSizeForAlbum(
      album_->albumID, accountID,
      KLAlbumStore::SizeAction(this, "onAssetCount", [this](int32_t n) { onAssetCount(n); }));
  if (album_->assetCount == 0) album_->assetCount = static_cast<int32_t>(count);
  int32_t current = album_->assetCount;
  if (!tellDelegates([&](KLAssetListDelegate& d) { d.assetListDidUpdateCount(*this, current); })) return;
  if (std::optional<KLAssets> page =
          albumStore_.requestAssetsForAlbum(album_->albumID, accountID, 0, pageAction(), 0, 1))
    pagedIn(*page, 0);
}

void KLAssetList::stopFetchingAssets() {
  KL_ASSERT_MAIN_THREAD();
  albumStore_.cancelTransactionsForTarget(this);
  albumStore_.cancelRequestForTarget(this);
}

void KLAssetList::refresh() {
  KL_ASSERT_MAIN_THREAD();
  albumStore_.invalidateAssetsForAlbum(album_->albumID, album_->accountID.value_or(""));
}

void KLAssetList::onAssets(const KLAssets& assets, uint32_t page) {
  pagedIn(assets, page * KLAlbumStorePageSize);
}

void KLAssetList::pagedIn(const KLAssets& incoming, uint32_t firstIndex) {
  KLAssets assets = incoming;
  if (!tellDelegates([&](KLAssetListDelegate& d) { d.assetListAssetsPagedIn(*this, assets, firstIndex); }))
    return;
  for (size_t i = 0; i < assets.size(); ++i) {
    auto index = static_cast<uint32_t>(firstIndex + i);
    if (!tellDelegates([&](KLAssetListDelegate& d) { d.assetListAssetPagedIn(*this, assets[i], index); }))
      return;
  }
}

void KLAssetList::onAssetCount(int32_t count) {
  if (count == album_->assetCount) return;
  album_->assetCount = count;
  tellDelegates([&](KLAssetListDelegate& d) { d.assetListDidUpdateCount(*this, count); });
}

std::shared_ptr<KLAsset> KLAssetList::assetAtIndex(uint32_t index, int32_t priority) {
  KL_ASSERT_MAIN_THREAD();
  uint32_t page = pageForIndex(index);
  std::optional<KLAssets> assets = albumStore_.requestAssetsForAlbum(
      album_->albumID, album_->accountID.value_or(""), page, pageAction(), page, priority);
  uint32_t slot = index % KLAlbumStorePageSize;
  if (assets && slot < assets->size()) return (*assets)[slot];
  return nullptr;
}

uint32_t KLAssetList::indexOfAsset(const KLAsset& asset) {
  KL_ASSERT_MAIN_THREAD();
  if (album_->assetCount <= 0) return KLNotFound;
  uint32_t pages =
      (static_cast<uint32_t>(album_->assetCount) + KLAlbumStorePageSize - 1) / KLAlbumStorePageSize;
  for (uint32_t page = 0; page < pages; ++page) {
    std::optional<KLAssets> assets =
        albumStore_.assetsForAlbumNoTouch(album_->albumID, album_->accountID.value_or(""), page);
    if (!assets) continue;
    for (size_t k = 0; k < assets->size(); ++k)
      if ((*assets)[k].get() == &asset) return page * KLAlbumStorePageSize + static_cast<uint32_t>(k);
  }
  return KLNotFound;
}

void KLAssetList::refreshAssetAtIndex(uint32_t index) {
  KL_ASSERT_MAIN_THREAD();
  albumStore_.refreshAssetAtIndex(
      index, album_->albumID, album_->accountID.value_or(""),
      KLAlbumStore::AssetAction(
          this, "onRefreshAsset",
          [this](std::shared_ptr<KLAsset> asset, int64_t i) { pagedIn({asset}, static_cast<uint32_t>(i)); }),
      index);
}

void KLAssetList::addDelegate(KLAssetListDelegate* delegate) {
  KL_ASSERT_MAIN_THREAD();
  delegates_.push_back(delegate);
}

void KLAssetList::removeDelegate(KLAssetListDelegate* delegate) {
  KL_ASSERT_MAIN_THREAD();
  std::erase(delegates_, delegate);
}
