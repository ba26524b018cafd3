#include "Classes/store/objects/KLAlbumList.h"

#include <algorithm>

#include "Platform/base/MainThread.h"

namespace {

// Deeper trees than this are cut off (a service's parent ids may form a cycle).
constexpr int kMaximumDepth = 64;

bool hasParent(const KLAlbum& album) { return album.parentID && !album.parentID->empty(); }

bool sameAlbum(const KLAlbum& a, const KLAlbum& b) {
  return &a == &b || (a.albumID && a.albumID == b.albumID);
}

void sortByTitle(KLAlbums& albums) {
  std::stable_sort(albums.begin(), albums.end(),
                   [](const auto& a, const auto& b) { return KLAlbumCompareTitle(*a, *b) < 0; });
}

}  // namespace

KLAlbumList::KLAlbumList(std::string accountID, std::shared_ptr<KLMivlakSession> andSession,
                         std::shared_ptr<KLXmlParser> xmlParser, KLAccountStore& accountStore)
    : accountID_(std::move(accountID)),
      session_(std::move(andSession)),
      xmlParser_(std::move(xmlParser)),
      accountStore_(accountStore) {
  showHierarchy_ = session_ && session_->accountID() == accountID_;
}

KLAlbumList::~KLAlbumList() { stopFetchingAlbums(); }

void KLAlbumList::startFetchingAlbums() {
  KL_ASSERT_MAIN_THREAD();
  startTransactions();
}

void KLAlbumList::stopFetchingAlbums() {
  KL_ASSERT_MAIN_THREAD();
  accountStore_.cancelRequestForTarget(this);
  if (session_) session_->cancelTransactionsForTarget(this);
}

void KLAlbumList::refresh() {
  KL_ASSERT_MAIN_THREAD();
  stopFetchingAlbums();
  albums_.clear();
  sortedAlbums_.clear();
  childAlbums_.clear();
  unsortedAlbums_.clear();
  flatList_.clear();
  expandedAlbums_.clear();
  totalPhotoCount_ = 0;
  accountStore_.clearAlbumsForAccount(accountID_);
  startTransactions();
}

void KLAlbumList::startTransactions() {
  KLAccountAlbumsCallback callback{
      base::TargetAction<const KLAlbums&, bool>(
          this, "onGetAlbums", [this](const KLAlbums& albums, bool reset) { onGetAlbums(albums, reset); }),
      [this] { onGetAlbumsFailed(); }};
  if (std::optional<KLAlbums> cached = accountStore_.requestAlbumsForAccount(accountID_, std::move(callback)))
    onGetAlbums(*cached, true);
  if (fetchTotalPhotoCount_) {
    int32_t count = accountStore_.requestAssetCountForAccount(
        accountID_, KLAccountCountCallback(this, "onAssetCount", [this](int32_t n) { onAssetCount(n); }));
    if (count != static_cast<int32_t>(KLNotFound)) onAssetCount(count);
  }
}

void KLAlbumList::onAssetCount(int32_t count) {
  totalPhotoCount_ = count;
  if (delegate_) delegate_->albumListDidUpdatePhotoTotal(*this);
}

void KLAlbumList::onGetAlbumsFailed() {
  if (delegate_) delegate_->albumListFailedToLoad(*this);
}

KLAlbums* KLAlbumList::childList(const std::string& albumID) { return &childAlbums_[albumID]; }

bool KLAlbumList::isReachable(const KLAlbum& album) const {
  const KLAlbum* current = &album;
  for (int depth = 0; depth < kMaximumDepth; ++depth) {
    if (!hasParent(*current)) return true;
    auto parent = sortedAlbums_.find(*current->parentID);
    if (parent == sortedAlbums_.end()) return false;
    current = parent->second.get();
  }
  return false;
}

void KLAlbumList::attachWaitingAlbums(std::vector<KLAlbums*>& toSort, KLAlbums& reached) {
  for (auto it = unsortedAlbums_.begin(); it != unsortedAlbums_.end();) {
    const auto& waiting = *it;
    if (hasParent(*waiting) && sortedAlbums_.count(*waiting->parentID)) {
      KLAlbums* children = childList(*waiting->parentID);
      children->push_back(waiting);
      toSort.push_back(children);
      if (isReachable(*waiting)) reached.push_back(waiting);
      it = unsortedAlbums_.erase(it);
    } else {
      ++it;
    }
  }
}

void KLAlbumList::onGetAlbums(const KLAlbums& incoming, bool reset) {
  KLAlbums albums = incoming;  // the caller's list may change while we work
  if (reset) {
    albums_.clear();
    childAlbums_.clear();
    sortedAlbums_.clear();
    unsortedAlbums_.clear();
    flatList_.clear();
    KLAlbums stillExpanded;
    for (const auto& album : albums)
      if (isAlbumExpanded(*album)) stillExpanded.push_back(album);
    expandedAlbums_ = std::move(stillExpanded);
  }
  KLAlbums reached;
  std::vector<KLAlbums*> toSort;
  for (const auto& album : albums) {
    if (!showHierarchy_) {
      albums_.push_back(album);
      toSort.push_back(&albums_);
      reached.push_back(album);
      continue;
    }
    if (album->albumID) sortedAlbums_[*album->albumID] = album;
    if (expandAllAlbums_ && !isAlbumExpanded(*album)) expandedAlbums_.push_back(album);
    attachWaitingAlbums(toSort, reached);
    if (hasParent(*album)) {
      if (sortedAlbums_.count(*album->parentID)) {
        KLAlbums* children = childList(*album->parentID);
        children->push_back(album);
        toSort.push_back(children);
      } else {
        unsortedAlbums_.push_back(album);
      }
    } else {
      albums_.push_back(album);
      toSort.push_back(&albums_);
    }
    if (isReachable(*album)) reached.push_back(album);
  }
  std::sort(toSort.begin(), toSort.end());
  toSort.erase(std::unique(toSort.begin(), toSort.end()), toSort.end());
  for (KLAlbums* list : toSort) sortByTitle(*list);
  if (!reached.empty()) {
    buildAlbumFlatList();
    if (delegate_) delegate_->albumListAlbumsDidAppear(*this, reached);
  } else if (albums.empty() && delegate_) {
    delegate_->albumListAlbumsDidAppear(*this, {});
  }
}

KLAlbums KLAlbumList::childrenOfAlbum(const KLAlbum& album) const {
  if (!album.albumID) return {};
  auto found = childAlbums_.find(*album.albumID);
  return found == childAlbums_.end() ? KLAlbums{} : found->second;
}

bool KLAlbumList::isAlbumExpanded(const KLAlbum& album) const {
  return std::any_of(expandedAlbums_.begin(), expandedAlbums_.end(),
                     [&](const auto& expanded) { return sameAlbum(*expanded, album); });
}

void KLAlbumList::expandAlbum(const std::shared_ptr<KLAlbum>& album) {
  KL_ASSERT_MAIN_THREAD();
  if (!isAlbumExpanded(*album)) expandedAlbums_.push_back(album);
  buildAlbumFlatList();
}

void KLAlbumList::collapsAlbum(const KLAlbum& album) {
  KL_ASSERT_MAIN_THREAD();
  std::erase_if(expandedAlbums_, [&](const auto& expanded) { return sameAlbum(*expanded, album); });
  buildAlbumFlatList();
}

bool KLAlbumList::toggleAlbum(const std::shared_ptr<KLAlbum>& album) {
  KL_ASSERT_MAIN_THREAD();
  if (isAlbumExpanded(*album)) {
    collapsAlbum(*album);
    return false;
  }
  expandAlbum(album);
  return true;
}

uint32_t KLAlbumList::indexOfAlbum(const KLAlbum& album) const {
  for (size_t i = 0; i < flatList_.size(); ++i)
    if (flatList_[i].album.get() == &album) return static_cast<uint32_t>(i);
  return KLNotFound;
}

uint32_t KLAlbumList::numberOfVisibleChildren(const KLAlbum& album) const {
  return visibleChildren(album, 0);
}

uint32_t KLAlbumList::visibleChildren(const KLAlbum& album, int depth) const {
  if (depth >= kMaximumDepth) return 0;
  KLAlbums children = childrenOfAlbum(album);
  auto count = static_cast<uint32_t>(children.size());
  for (const auto& child : children)
    if (isAlbumExpanded(*child)) count += visibleChildren(*child, depth + 1);
  return count;
}

void KLAlbumList::buildAlbumFlatList() {
  flatList_.clear();
  for (const auto& album : albums_) addRows(album, 0, 0);
}

void KLAlbumList::addRows(const std::shared_ptr<KLAlbum>& album, uint32_t indent, int depth) {
  flatList_.push_back({album, indent});
  if (depth >= kMaximumDepth || !isAlbumExpanded(*album)) return;
  for (const auto& child : childrenOfAlbum(*album)) addRows(child, indent + 1, depth + 1);
}
