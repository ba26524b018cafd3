// The album and account stores and the paged lists over a fake service: pages sliced from whole-album
// answers, the cached photo and album lists whole or none after a listing cut short, two-page album lists,
// children before their group, another account flat, expansion kept across a reload, and lists destroyed with
// answers pending (run under ASan).

#include <gtest/gtest.h>

#include "Classes/store/objects/KLAlbumList.h"
#include "Classes/store/objects/KLAssetList.h"
#include "tests/store/objects/StoreFixture.h"

namespace {

// The assets from..to of a list of total, as an answer's assets element.
std::string assetElements(int from, int to, int total) {
  std::string xml = "<assets total_count=\"" + std::to_string(total) + "\">";
  for (int i = from; i < to; ++i)
    xml += "<asset id=\"a" + std::to_string(i) + "\" href=\"h" + std::to_string(i) + "\"><caption>c" +
           std::to_string(i) + "</caption></asset>";
  return xml + "</assets>";
}

std::string assetsXml(int from, int to, int total) {
  return "<album id=\"5\">" + assetElements(from, to, total) + "</album>";
}

struct AlbumSpec {
  std::string id, title, parent;
  bool group = false;
};

std::string albumsXml(const std::vector<AlbumSpec>& albums, int page, int pageSize, int total) {
  std::string xml = "<albums page_number=\"" + std::to_string(page) + "\" page_size=\"" +
                    std::to_string(pageSize) + "\" total_count=\"" + std::to_string(total) + "\">";
  for (const AlbumSpec& a : albums) {
    xml += "<album id=\"" + a.id + "\" type=\"" + (a.group ? "album group" : "album") + "\"><title>" +
           a.title + "</title>";
    if (!a.parent.empty()) xml += "<parent_id>" + a.parent + "</parent_id>";
    xml += "</album>";
  }
  return xml + "</albums>";
}

std::vector<std::string> idsOf(const std::optional<KLAssets>& assets) {
  std::vector<std::string> ids;
  if (assets)
    for (const auto& asset : *assets) ids.push_back(asset->assetID.value_or("-"));
  return ids;
}

class ListsTest : public klt::StoreTest {};

TEST_F(ListsTest, AWholeAlbumAnswerIsSlicedIntoItsPage) {
  auto store = makeAlbumStore();
  transport_.route("albums/5.xml?return=asset_ids&page_number=1&page_size=20",
                   klt::FakeAnswer::ok(assetsXml(0, 45, 45)));
  transport_.route("albums/5.xml?return=asset_ids&page_number=2&page_size=20",
                   klt::FakeAnswer::ok(assetsXml(0, 45, 45)));
  std::vector<std::vector<std::string>> pages;
  std::vector<int32_t> sizes;
  auto action = KLAlbumStore::PageAction(
      &pages, "onAssets", [&](const KLAssets& assets, int64_t) { pages.push_back(idsOf(assets)); });
  store->requestSizeForAlbum(
      std::string("5"), "42",
      KLAlbumStore::SizeAction(&sizes, "onSize", [&](int32_t n) { sizes.push_back(n); }));
  EXPECT_FALSE(store->requestAssetsForAlbum(std::string("5"), "42", 1, action, 1));
  EXPECT_FALSE(store->requestAssetsForAlbum(std::string("5"), "42", 2, action, 2));
  ASSERT_TRUE(runUntil([&] { return pages.size() == 2; }));
  ASSERT_EQ(pages[0].size(), 20u);
  EXPECT_EQ(pages[0].front(), "a20");
  EXPECT_EQ(pages[0].back(), "a39");
  EXPECT_EQ(pages[1], (std::vector<std::string>{"a40", "a41", "a42", "a43", "a44"}));
  EXPECT_EQ(sizes, (std::vector<int32_t>{45, 45}));
  EXPECT_EQ(idsOf(store->assetsForAlbumNoTouch(std::string("5"), "42", 2)).size(), 5u);
}

TEST_F(ListsTest, AnAssetListOf45PagesInAndFindsItsAssets) {
  auto store = makeAlbumStore();
  for (int page = 0; page < 3; ++page)
    transport_.route("albums/5.xml?return=asset_ids&page_number=" + std::to_string(page) + "&page_size=20",
                     klt::FakeAnswer::ok(assetsXml(page * 20, std::min(45, page * 20 + 20), 45)));
  auto album = std::make_shared<KLAlbum>("h", "5");
  album->accountID = "42";
  struct Delegate : KLAssetListDelegate {
    std::vector<int32_t> counts;
    std::vector<std::pair<size_t, uint32_t>> pages;
    void assetListDidUpdateCount(KLAssetList&, int32_t count) override { counts.push_back(count); }
    void assetListAssetsPagedIn(KLAssetList&, const KLAssets& assets, uint32_t first) override {
      pages.emplace_back(assets.size(), first);
    }
  } delegate;
  KLAssetList list(album, session_, parser_, *store);
  list.addDelegate(&delegate);
  list.startFetchingAssets();
  ASSERT_TRUE(runUntil([&] { return !delegate.pages.empty(); }));
  EXPECT_EQ(list.numberOfAssets(), 45);
  EXPECT_EQ(delegate.counts, (std::vector<int32_t>{0, 45}));
  EXPECT_EQ(KLAssetList::pageForIndex(44), 2u);
  EXPECT_EQ(list.assetAtIndex(44), nullptr);  // page 2 not cached: asked for
  ASSERT_TRUE(runUntil([&] { return delegate.pages.size() == 2; }));
  EXPECT_EQ(delegate.pages.back(), (std::pair<size_t, uint32_t>{5, 40}));
  std::shared_ptr<KLAsset> last = list.assetAtIndex(44);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->assetID, "a44");
  EXPECT_EQ(list.indexOfAsset(*last), 44u);
  KLAsset stranger;
  EXPECT_EQ(list.indexOfAsset(stranger), KLNotFound);
}

// A listing cut short by a failed call (page 1 of the account's photos) leaves page 0 cached: the
// caches are no answer for the whole list, in this run or the next one over the same database,
// until page 1 has arrived too.
TEST_F(ListsTest, AListingCutShortIsNoCachedAnswerForTheList) {
  const std::string page0 = "accounts/42/assets.xml?page_number=0&page_size=20";
  const std::string page1 = "accounts/42/assets.xml?page_number=1&page_size=20";
  transport_.route(page0, klt::FakeAnswer::ok(assetElements(0, 20, 28)));
  transport_.route(page1, klt::FakeAnswer::transportFailure(net::TransportErrorKind::BadResponse));
  std::vector<size_t> arrived;
  auto action = KLAlbumStore::PageAction(
      &arrived, "onAssets", [&](const KLAssets& assets, int64_t) { arrived.push_back(assets.size()); });
  {
    auto store = makeAlbumStore();
    store->setAssetDetail(KLAlbumStoreAssetDetail::Full);
    for (uint32_t page : {0u, 1u}) {
      store->requestAssetsForAlbum(std::nullopt, "42", page, action, page);
      ASSERT_TRUE(runUntil([&] { return !store->hasPendingWork(); }));
    }
    EXPECT_EQ(arrived, (std::vector<size_t>{20}));
    EXPECT_EQ(store->memoryCache().assetCountForAlbum(std::nullopt, "42"), 28u);
    EXPECT_FALSE(store->cachedAssetsForAlbum(std::nullopt, "42"));
    store->memoryCache().flush();
  }
  auto store = makeAlbumStore();
  store->setAssetDetail(KLAlbumStoreAssetDetail::Full);
  EXPECT_EQ(idsOf(store->assetsForAlbumNoTouch(std::nullopt, "42", 0)).size(), 20u);
  EXPECT_FALSE(store->cachedAssetsForAlbum(std::nullopt, "42"));
  transport_.route(page1, klt::FakeAnswer::ok(assetElements(20, 28, 28)));
  store->requestAssetsForAlbum(std::nullopt, "42", 1, action, 1);
  ASSERT_TRUE(runUntil([&] { return !store->hasPendingWork(); }));
  std::vector<std::string> whole = idsOf(store->cachedAssetsForAlbum(std::nullopt, "42"));
  ASSERT_EQ(whole.size(), 28u);
  EXPECT_EQ(whole.front(), "a0");
  EXPECT_EQ(whole.back(), "a27");
}

// The cached pages are the whole list when they reach the total, or end with an empty page (the
// service had no more); a missing page before that, even with later pages cached, makes them none.
TEST_F(ListsTest, TheCachedListIsWholeOrNone) {
  struct Case {
    const char* name;
    std::vector<int> pageSizes;  // -1: the page is not cached
    uint32_t total;
    std::optional<size_t> listed;
  } cases[] = {
      {"two pages up to the total", {20, 8}, 28, 28},
      {"one full page that is the total", {20}, 20, 20},
      {"the first page of two", {20}, 28, std::nullopt},
      {"an empty page ends it", {20, 0}, 45, 20},
      {"a page missing in between", {20, -1, 5}, 45, std::nullopt},
      {"nothing cached", {}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = makeAlbumStore();
    store->clear();
    int first = 0;
    for (size_t page = 0; page < c.pageSizes.size(); ++page) {
      if (c.pageSizes[page] < 0) continue;
      KLAssets assets;
      for (int i = 0; i < c.pageSizes[page]; ++i)
        assets.push_back(std::make_shared<KLAsset>("h", "a" + std::to_string(first + i)));
      first += c.pageSizes[page];
      store->memoryCache().setAssets(assets, std::string("5"), "42", static_cast<uint32_t>(page), c.total);
    }
    std::optional<KLAssets> whole = store->cachedAssetsForAlbum(std::string("5"), "42");
    ASSERT_EQ(whole.has_value(), c.listed.has_value());
    if (whole) {
      EXPECT_EQ(whole->size(), *c.listed);
    }
  }
}

TEST_F(ListsTest, ListsDestroyedWithAnswersPendingAreNeverCalled) {
  auto albumStore = makeAlbumStore();
  auto accountStore = makeAccountStore();
  struct Delegate : KLAssetListDelegate, KLAlbumListDelegate {
    int calls = 0;
    void assetListAssetsPagedIn(KLAssetList&, const KLAssets&, uint32_t) override { ++calls; }
    void albumListAlbumsDidAppear(KLAlbumList&, const KLAlbums&) override { ++calls; }
  } delegate;
  auto album = std::make_shared<KLAlbum>("h", "5");
  album->accountID = "42";
  {
    KLAssetList assets(album, session_, parser_, *albumStore);
    assets.addDelegate(&delegate);
    assets.startFetchingAssets();
    KLAlbumList albums("42", session_, parser_, *accountStore);
    albums.setDelegate(&delegate);
    albums.startFetchingAlbums();
    // A second screen on the same album keeps the page call alive after the first one goes.
    ASSERT_TRUE(runUntil([&] { return !transport_.exchanges().empty(); }));
  }
  KLAssetList survivor(album, session_, parser_, *albumStore);
  survivor.startFetchingAssets();
  transport_.route("albums/5.xml?return=asset_ids&page_number=0&page_size=20",
                   klt::FakeAnswer::ok(assetsXml(0, 3, 3)));
  transport_.route("v1.0/accounts/42/albums.xml?page_number=0",
                   klt::FakeAnswer::ok(albumsXml({{"1", "A", ""}}, 0, 20, 1)));
  transport_.route("assets.xml?page_number=0&page_size=1",
                   klt::FakeAnswer::ok("<assets total_count=\"3\"/>"));
  // Calls that went out before the routes existed wait for an answer by hand.
  for (size_t i = 0; i < transport_.exchanges().size(); ++i) {
    const auto& exchange = *transport_.exchanges()[i];
    if (exchange.answered || exchange.cancelled) continue;
    if (exchange.request.url.find("/albums/5.xml") != std::string::npos)
      transport_.answer(i, klt::FakeAnswer::ok(assetsXml(0, 3, 3)));
    else if (exchange.request.url.find("albums.xml") != std::string::npos)
      transport_.answer(i, klt::FakeAnswer::ok(albumsXml({{"1", "A", ""}}, 0, 20, 1)));
    else
      transport_.answer(i, klt::FakeAnswer::ok("<assets total_count=\"3\"/>"));
  }
  ASSERT_TRUE(runUntil([&] { return !albumStore->hasPendingWork() && !accountStore->hasPendingWork(); }));
  EXPECT_EQ(delegate.calls, 0);
}

TEST_F(ListsTest, TwoPagesOfAlbumsWithChildrenBeforeTheirGroup) {
  auto store = makeAccountStore();
  // Page 0: a child whose group comes on page 1, and a child of a group that never comes.
  transport_.route("v1.0/accounts/42/albums.xml?page_number=0",
                   klt::FakeAnswer::ok(albumsXml(
                       {{"11", "forest", "10"}, {"2", "Beach", ""}, {"99", "Orphan", "98"}}, 0, 3, 5)));
  transport_.route(
      "v1.0/accounts/42/albums.xml?page_number=1",
      klt::FakeAnswer::ok(albumsXml({{"10", "Nature", "", true}, {"12", "Water", "10"}}, 1, 3, 5)));
  transport_.route("assets.xml?page_number=0&page_size=1",
                   klt::FakeAnswer::ok("<assets total_count=\"17\"/>"));
  struct Delegate : KLAlbumListDelegate {
    std::vector<std::vector<std::string>> appeared;
    bool total = false;
    void albumListAlbumsDidAppear(KLAlbumList&, const KLAlbums& albums) override {
      std::vector<std::string> ids;
      for (const auto& a : albums) ids.push_back(*a->albumID);
      appeared.push_back(ids);
    }
    void albumListDidUpdatePhotoTotal(KLAlbumList&) override { total = true; }
  } delegate;
  KLAlbumList list("42", session_, parser_, *store);
  ASSERT_TRUE(list.showsHierarchy());
  list.setDelegate(&delegate);
  list.startFetchingAlbums();
  ASSERT_TRUE(runUntil([&] { return delegate.appeared.size() == 2 && delegate.total; }));
  EXPECT_EQ(delegate.appeared[0], (std::vector<std::string>{"2"}));
  EXPECT_EQ(delegate.appeared[1], (std::vector<std::string>{"11", "10", "12"}));
  EXPECT_EQ(list.totalPhotoCount(), 17);
  EXPECT_EQ(requestsFor("albums.xml").size(), 2u);

  auto titles = [&] {
    std::vector<std::string> rows;
    for (const auto& row : list.flatList())
      rows.push_back(std::string(row.indent * 2, ' ') + *row.album->title);
    return rows;
  };
  EXPECT_EQ(titles(), (std::vector<std::string>{"Beach", "Nature"}));
  std::shared_ptr<KLAlbum> nature = list.flatList()[1].album;
  EXPECT_TRUE(list.toggleAlbum(nature));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Beach", "Nature", "  forest", "  Water"}));
  EXPECT_EQ(list.numberOfVisibleChildren(*nature), 2u);
  EXPECT_EQ(list.indexOfAlbum(*list.flatList()[3].album), 3u);

  // A reload from the cache keeps the group expanded (by id: the records are new ones).
  KLAlbumList reloaded("42", session_, parser_, *store);
  store->memoryCache().onMemoryWarning();
  list.onGetAlbums(*store->memoryCache().albumsForAccount("42"), true);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Beach", "Nature", "  forest", "  Water"}));
}

TEST_F(ListsTest, AnotherAccountsAlbumsAreShownFlatByTitle) {
  auto store = makeAccountStore();
  transport_.route("v1.0/accounts/77/albums.xml?page_number=0",
                   klt::FakeAnswer::ok(albumsXml(
                       {{"11", "zeta", "10"}, {"10", "Alpha", "", true}, {"3", "beta", ""}}, 0, 20, 3)));
  transport_.route("accounts/77/assets.xml?page_number=0&page_size=1",
                   klt::FakeAnswer::ok("<assets total_count=\"1\"/>"));
  KLAlbumList list("77", session_, parser_, *store);
  EXPECT_FALSE(list.showsHierarchy());
  list.startFetchingAlbums();
  ASSERT_TRUE(runUntil([&] { return list.flatList().size() == 3; }));
  std::vector<std::string> titles;
  for (const auto& row : list.flatList()) titles.push_back(*row.album->title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
}

// An album listing whose page 1 fails never becomes the account's list, in this run or the next one
// over the same database: the list cached before stays (or none), the requesters who were told page 0
// are told that list again and then of the failure; once every page arrives, the listing is the list.
TEST_F(ListsTest, AnAlbumListingCutShortLeavesTheListCachedBefore) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // the list cached by an earlier run
  } cases[] = {{"no list before", {}}, {"a whole list before", {"o1", "o2", "o3"}}};
  const std::string page0 = "v1.0/accounts/42/albums.xml?page_number=0";
  const std::string page1 = "v1.0/accounts/42/albums.xml?page_number=1";
  auto albumIDs = [](const std::optional<KLAlbums>& albums) {
    std::vector<std::string> ids;
    if (albums)
      for (const auto& album : *albums) ids.push_back(album->albumID.value_or("-"));
    return ids;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeAccountStore()->clear();
    if (!c.before.empty()) {
      auto earlier = makeAccountStore();
      KLAlbums albums;
      for (const std::string& id : c.before) albums.push_back(std::make_shared<KLAlbum>("h", id));
      earlier->memoryCache().setAlbums(albums, {}, "42");
      earlier->memoryCache().flush();
    }
    transport_.route(page0, klt::FakeAnswer::ok(albumsXml({{"n0", "A", ""}, {"n1", "B", ""}}, 0, 2, 3)));
    transport_.route(page1, klt::FakeAnswer::transportFailure(net::TransportErrorKind::BadResponse));
    std::vector<std::pair<std::vector<std::string>, bool>> told;
    int failures = 0;
    KLAccountAlbumsCallback callback{
        base::TargetAction<const KLAlbums&, bool>(
            &told, "on", [&](const KLAlbums& a, bool reset) { told.emplace_back(albumIDs(a), reset); }),
        [&] { ++failures; }};
    {
      auto store = makeAccountStore();
      EXPECT_EQ(albumIDs(store->requestAlbumsForAccount("42", callback)), c.before);
      ASSERT_TRUE(runUntil([&] { return !store->hasPendingWork(); }));
      std::vector<std::pair<std::vector<std::string>, bool>> expected = {{{"n0", "n1"}, true}};
      if (!c.before.empty()) expected.emplace_back(c.before, true);
      EXPECT_EQ(told, expected);
      EXPECT_EQ(failures, 1);
      EXPECT_EQ(albumIDs(store->memoryCache().albumsForAccount("42")), c.before);
      store->memoryCache().flush();
    }
    auto store = makeAccountStore();
    EXPECT_EQ(albumIDs(store->memoryCache().albumsForAccount("42")), c.before);

    // Listed again with page 1 answered by hand: a requester joining after page 0 gets page 0 at
    // once and then page 1 with the others.
    transport_.unroute(page1);
    told.clear();
    store->clearAlbumsForAccount("42");
    store->requestAlbumsForAccount("42", callback);
    ASSERT_TRUE(runUntil([&] { return transport_.waiting() == 1 && !told.empty(); }));
    std::vector<std::vector<std::string>> joined;
    std::optional<KLAlbums> soFar = store->requestAlbumsForAccount(
        "42", {base::TargetAction<const KLAlbums&, bool>(
                   &joined, "on", [&](const KLAlbums& a, bool) { joined.push_back(albumIDs(a)); }),
               nullptr});
    EXPECT_EQ(albumIDs(soFar), (std::vector<std::string>{"n0", "n1"}));
    EXPECT_FALSE(store->memoryCache().albumsForAccount("42"));
    transport_.answer(transport_.exchanges().size() - 1,
                      klt::FakeAnswer::ok(albumsXml({{"n2", "C", ""}}, 1, 2, 3)));
    ASSERT_TRUE(runUntil([&] { return !store->hasPendingWork(); }));
    EXPECT_EQ(told, (std::vector<std::pair<std::vector<std::string>, bool>>{{{"n0", "n1"}, true},
                                                                            {{"n2"}, false}}));
    EXPECT_EQ(joined, (std::vector<std::vector<std::string>>{{"n2"}}));
    EXPECT_EQ(albumIDs(store->memoryCache().albumsForAccount("42")),
              (std::vector<std::string>{"n0", "n1", "n2"}));
    store->cancelRequestForTarget(&told);
    store->cancelRequestForTarget(&joined);
  }
}

TEST_F(ListsTest, AServiceThatAlwaysAnswersPageZeroDoesNotKeepTheStoreAsking) {
  auto store = makeAccountStore();
  transport_.route("albums.xml?page_number=0", klt::FakeAnswer::ok(albumsXml({{"1", "A", ""}}, 0, 1, 1000)));
  transport_.route("albums.xml?page_number=1", klt::FakeAnswer::ok(albumsXml({{"2", "B", ""}}, 0, 1, 1000)));
  std::vector<size_t> pages;
  KLAccountAlbumsCallback callback{
      base::TargetAction<const KLAlbums&, bool>(&pages, "on",
                                                [&](const KLAlbums& a, bool) { pages.push_back(a.size()); }),
      nullptr};
  store->requestAlbumsForAccount("42", callback);
  ASSERT_TRUE(runUntil([&] { return !store->hasPendingWork(); }));
  EXPECT_EQ(pages, (std::vector<size_t>{1, 1}));
  EXPECT_EQ(requestsFor("albums.xml").size(), 2u);
}

TEST_F(ListsTest, AlbumsFromTheDatabaseAreAnsweredAtOnceAndFetchedAgain) {
  {
    auto store = makeAccountStore();
    KLAlbums albums;
    for (int i = 0; i < 3; ++i) {
      auto album = std::make_shared<KLAlbum>("h", std::to_string(i));
      album->title = "T" + std::to_string(i);
      album->aclRead = "+public";
      albums.push_back(album);
    }
    store->memoryCache().setAlbums(albums, {}, "42");
    store->memoryCache().flush();
  }
  auto store = makeAccountStore();
  transport_.route("albums.xml?page_number=0", klt::FakeAnswer::ok(albumsXml({{"1", "A", ""}}, 0, 20, 1)));
  std::vector<std::pair<size_t, bool>> calls;
  KLAccountAlbumsCallback callback{
      base::TargetAction<const KLAlbums&, bool>(
          &calls, "on", [&](const KLAlbums& a, bool r) { calls.emplace_back(a.size(), r); }),
      nullptr};
  auto cached = store->requestAlbumsForAccount("42", callback);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->size(), 3u);
  ASSERT_TRUE(runUntil([&] { return !calls.empty(); }));
  EXPECT_EQ(calls, (std::vector<std::pair<size_t, bool>>{{1, true}}));
}

TEST_F(ListsTest, AListDestroyedWhileToldOfItsNewCountHearsNothingMore) {
  auto store = makeAlbumStore();
  transport_.route("albums/5.xml?return=asset_ids&page_number=0&page_size=20",
                   klt::FakeAnswer::ok(assetsXml(0, 20, 45)));
  auto album = std::make_shared<KLAlbum>("h", "5");
  album->accountID = "42";
  struct Closer : KLAssetListDelegate {
    std::unique_ptr<KLAssetList> list;
    std::vector<int32_t> counts;
    int pagedIn = 0;
    void assetListDidUpdateCount(KLAssetList&, int32_t count) override {
      counts.push_back(count);
      if (count == 45) list.reset();  // the screen closes on hearing the count
    }
    void assetListAssetsPagedIn(KLAssetList&, const KLAssets&, uint32_t) override { ++pagedIn; }
    void assetListAssetPagedIn(KLAssetList&, const std::shared_ptr<KLAsset>&, uint32_t) override {
      ++pagedIn;
    }
  } closer;
  // Another requester of the same page, which stays, hears the page.
  std::vector<size_t> other;
  store->requestAssetsForAlbum(std::string("5"), "42", 0,
                               KLAlbumStore::PageAction(&other, "onAssets", [&](const KLAssets& a, int64_t) {
                                 other.push_back(a.size());
                               }));
  closer.list = std::make_unique<KLAssetList>(album, session_, parser_, *store);
  closer.list->addDelegate(&closer);
  closer.list->startFetchingAssets();
  ASSERT_TRUE(runUntil([&] { return !other.empty(); }));
  EXPECT_FALSE(closer.list);
  EXPECT_EQ(closer.counts, (std::vector<int32_t>{0, 45}));
  EXPECT_EQ(closer.pagedIn, 0);
  EXPECT_EQ(other, std::vector<size_t>{20});
  store->cancelRequestForTarget(&other);
}

TEST_F(ListsTest, ARequesterCancelledByAnEarlierCallbackOfTheSameAnswerIsNotCalled) {
  struct Case {
    const char* name;
    bool cancelFromSizeCallback;
  } cases[] = {{"a page callback cancels", false}, {"a size callback cancels", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = makeAlbumStore();
    store->clear();
    transport_.route("albums/5.xml?return=asset_ids&page_number=0&page_size=20",
                     klt::FakeAnswer::ok(assetsXml(0, 3, 3)));
    std::vector<std::string> calls;
    int first = 0, second = 0;
    auto cancelSecond = [&] { store->cancelRequestForTarget(&second); };
    if (c.cancelFromSizeCallback)
      store->requestSizeForAlbum(std::string("5"), "42",
                                 KLAlbumStore::SizeAction(&first, "onSize", [&](int32_t) {
                                   calls.push_back("size");
                                   cancelSecond();
                                 }));
    store->requestAssetsForAlbum(std::string("5"), "42", 0,
                                 KLAlbumStore::PageAction(&first, "onAssets", [&](const KLAssets&, int64_t) {
                                   calls.push_back("first");
                                   cancelSecond();
                                 }));
    store->requestAssetsForAlbum(std::string("5"), "42", 0,
                                 KLAlbumStore::PageAction(&second, "onAssets", [&](const KLAssets&, int64_t) {
                                   calls.push_back("second");
                                 }));
    ASSERT_TRUE(runUntil([&] { return !store->hasPendingWork(); }));
    std::vector<std::string> expected{"first"};
    if (c.cancelFromSizeCallback) expected.insert(expected.begin(), "size");
    EXPECT_EQ(calls, expected);
    store->cancelRequestForTarget(&first);
  }
}

TEST_F(ListsTest, ARefreshReplacesTheCachedPageOnlyWithAGoodAnswer) {
  const std::string page0 = "albums/5.xml?return=asset_ids&page_number=0&page_size=20";
  struct Case {
    const char* name;
    klt::FakeAnswer answer;
    std::vector<std::string> after;
  } cases[] = {
      {"no connection", klt::FakeAnswer::transportFailure(), {"old0", "old1"}},
      {"an error answer", klt::FakeAnswer::apiError("500", "Broken", 500), {"old0", "old1"}},
      {"a good answer", klt::FakeAnswer::ok(assetsXml(0, 3, 3)), {"a0", "a1", "a2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = makeAlbumStore();
    store->clear();
    KLAssets old;
    for (const char* id : {"old0", "old1"}) old.push_back(std::make_shared<KLAsset>("h", id));
    store->memoryCache().setAssets(old, std::string("5"), "42", 0, 2);
    transport_.route(page0, c.answer);
    int answers = 0;
    store->refreshAssetsForAlbum(
        std::string("5"), "42", 0,
        KLAlbumStore::PageAction(&answers, "onAssets", [&](const KLAssets&, int64_t) { ++answers; }));
    ASSERT_TRUE(runUntil([&] { return !store->hasPendingWork(); }));
    EXPECT_EQ(idsOf(store->assetsForAlbumNoTouch(std::string("5"), "42", 0)), c.after);
    EXPECT_EQ(answers, c.after.front() == "a0" ? 1 : 0);
  }
}

TEST_F(ListsTest, ARefreshReplacesTheCachedAlbumListOnlyWithAWholeGoodListing) {
  const std::string page0 = "v1.0/accounts/42/albums.xml?page_number=0";
  const std::string page1 = "v1.0/accounts/42/albums.xml?page_number=1";
  struct Case {
    const char* name;
    klt::FakeAnswer first, second;
    std::vector<std::string> after;
  } cases[] = {
      {"no connection",
       klt::FakeAnswer::transportFailure(),
       klt::FakeAnswer::transportFailure(),
       {"o1", "o2"}},
      {"an error answer",
       klt::FakeAnswer::apiError("500", "Broken", 500),
       klt::FakeAnswer::transportFailure(),
       {"o1", "o2"}},
      {"a listing cut short",
       klt::FakeAnswer::ok(albumsXml({{"n0", "A", ""}}, 0, 1, 2)),
       klt::FakeAnswer::transportFailure(net::TransportErrorKind::BadResponse),
       {"o1", "o2"}},
      {"a whole listing",
       klt::FakeAnswer::ok(albumsXml({{"n0", "A", ""}}, 0, 1, 2)),
       klt::FakeAnswer::ok(albumsXml({{"n1", "B", ""}}, 1, 1, 2)),
       {"n0", "n1"}},
  };
  auto albumIDs = [](const std::optional<KLAlbums>& albums) {
    std::vector<std::string> ids;
    if (albums)
      for (const auto& album : *albums) ids.push_back(album->albumID.value_or("-"));
    return ids;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = makeAccountStore();
    store->clear();
    store->memoryCache().setAlbums(
        {std::make_shared<KLAlbum>("h", "o1"), std::make_shared<KLAlbum>("h", "o2")}, {}, "42");
    transport_.route(page0, c.first);
    transport_.route(page1, c.second);
    int failures = 0;
    store->refreshAlbumsForAccount(
        "42", {base::TargetAction<const KLAlbums&, bool>(&failures, "on", [](const KLAlbums&, bool) {}),
               [&] { ++failures; }});
    ASSERT_TRUE(runUntil([&] { return !store->hasPendingWork(); }));
    EXPECT_EQ(albumIDs(store->memoryCache().albumsForAccount("42")), c.after);
    EXPECT_EQ(failures, c.after.front() == "n0" ? 0 : 1);
    store->cancelRequestForTarget(&failures);
  }
}

}  // namespace
