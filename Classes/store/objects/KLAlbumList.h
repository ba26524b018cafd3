#pragma once

// An account's albums for a screen: a tree sorted by title in which album groups hold their albums
// and can be expanded, and the flat list of rows (album and indent) that the screen shows. Only the
// signed-in user's own albums are shown as a tree; another account's are shown flat. Albums arrive
// through the account store a page at a time, children possibly before their group: such a child
// waits until its group arrives, and one whose group never arrives is never shown.
//
// The list registers with the account store; stopFetchingAlbums() (and the destructor) cancels those
// registrations, so no answer reaches a list that is gone. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/store/objects/KLAccountStore.h"

inline constexpr uint32_t KLNotFound = 2147483647;

class KLAlbumList;

class KLAlbumListDelegate {
 public:
  virtual ~KLAlbumListDelegate() = default;
  // Albums that became visible (empty when a page came back empty).
  virtual void albumListAlbumsDidAppear(KLAlbumList& /*list*/, const KLAlbums& /*albums*/) {}
  virtual void albumListFailedToLoad(KLAlbumList& /*list*/) {}
  virtual void albumListDidUpdatePhotoTotal(KLAlbumList& /*list*/) {}
};

class KLAlbumList {
 public:
  struct Row {
    std::shared_ptr<KLAlbum> album;
    uint32_t indent = 0;
  };

  KLAlbumList(std::string accountID, std::shared_ptr<KLMivlakSession> andSession,
              std::shared_ptr<KLXmlParser> xmlParser, KLAccountStore& accountStore);
  ~KLAlbumList();
  KLAlbumList(const KLAlbumList&) = delete;
  KLAlbumList& operator=(const KLAlbumList&) = delete;

  void startFetchingAlbums();
  // Cancels this list's registrations with the account store and its calls.
  void stopFetchingAlbums();
  // Forgets everything (the expanded groups too), clears the account's cached albums and fetches.
  void refresh();

  const KLAlbums& albums() const { return albums_; }
  const std::vector<Row>& flatList() const { return flatList_; }
  int32_t totalPhotoCount() const { return totalPhotoCount_; }
  bool expandAllAlbums() const { return expandAllAlbums_; }
  void setExpandAllAlbums(bool expand) { expandAllAlbums_ = expand; }
  bool fetchTotalPhotoCount() const { return fetchTotalPhotoCount_; }
  void setFetchTotalPhotoCount(bool fetch) { fetchTotalPhotoCount_ = fetch; }
  KLAlbumListDelegate* delegate() const { return delegate_; }
  void setDelegate(KLAlbumListDelegate* delegate) { delegate_ = delegate; }
  bool showsHierarchy() const { return showHierarchy_; }

  KLAlbums childrenOfAlbum(const KLAlbum& album) const;
  bool isAlbumExpanded(const KLAlbum& album) const;
  void expandAlbum(const std::shared_ptr<KLAlbum>& album);
  void collapsAlbum(const KLAlbum& album);
  // True when it expanded the album.
  bool toggleAlbum(const std::shared_ptr<KLAlbum>& album);
  // The album's row (by identity), or KLNotFound.
  uint32_t indexOfAlbum(const KLAlbum& album) const;
  uint32_t numberOfVisibleChildren(const KLAlbum& album) const;

  // The account store's answers.
  void onGetAlbums(const KLAlbums& albums, bool reset);
  void onGetAlbumsFailed();
  void onAssetCount(int32_t count);

 private:
  void startTransactions();
  void attachWaitingAlbums(std::vector<KLAlbums*>& toSort, KLAlbums& reached);
  bool isReachable(const KLAlbum& album) const;
  void buildAlbumFlatList();
  void addRows(const std::shared_ptr<KLAlbum>& album, uint32_t indent, int depth);
  uint32_t visibleChildren(const KLAlbum& album, int depth) const;
  KLAlbums* childList(const std::string& albumID);

  std::string accountID_;
  std::shared_ptr<KLMivlakSession> session_;
  std::shared_ptr<KLXmlParser> xmlParser_;
  KLAccountStore& accountStore_;
  KLAlbums albums_;
  std::map<std::string, std::shared_ptr<KLAlbum>> sortedAlbums_;
  std::map<std::string, KLAlbums> childAlbums_;
  KLAlbums unsortedAlbums_;
  std::vector<Row> flatList_;
  KLAlbums expandedAlbums_;
  bool expandAllAlbums_ = false;
  bool fetchTotalPhotoCount_ = true;
  bool showHierarchy_ = false;
  int32_t totalPhotoCount_ = 0;
  KLAlbumListDelegate* delegate_ = nullptr;
};
