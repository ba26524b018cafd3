// The cache database and the album-page and account caches: rows as the tables define them, bound
// values (quotes, "(null)" ids), eviction by budget, should-refresh from the database, callbacks, and
// damaged files.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "Classes/store/KLAccountCaches.h"
#include "Classes/store/KLAlbumCaches.h"
#include "Classes/store/KLSetObject.h"
#include "Platform/base/Files.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/PropertyList.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

KLAssets makeAssets(const std::string& prefix, int count, const std::string& account = "acct") {
  KLAssets assets;
  for (int i = 0; i < count; ++i) {
    auto asset = std::make_shared<KLAsset>("href/" + prefix + std::to_string(i), prefix + std::to_string(i));
    asset->accountID = account;
    asset->caption = "Caption " + std::to_string(i);
    assets.push_back(asset);
  }
  return assets;
}

std::vector<std::string> idsOf(const std::optional<KLAssets>& assets) {
  std::vector<std::string> ids;
  if (assets)
    for (const auto& asset : *assets) ids.push_back(asset->assetID.value_or("-"));
  return ids;
}

class DatabaseCachesTest : public ::testing::Test {
 protected:
  std::string folder() const { return dir_.file("Cache"); }
  std::string databasePath() const { return dir_.file("Cache.db"); }
  std::shared_ptr<KLDatabase> openDatabase() { return std::make_shared<KLDatabase>(databasePath()); }
  int64_t countRows(KLDatabase& db, const std::string& sql) {
    KLDatabaseQuery query(sql, db);
    return query.step() == SQLITE_ROW ? query.integerAtColumn(0) : -1;
  }

  klt::TempDir dir_;
};

TEST_F(DatabaseCachesTest, APageFromTheDatabaseIsToBeRefreshedOnceAndThenInMemory) {
  auto db = openDatabase();
  {
    KLAlbumMemoryCache cache(db, folder());
    cache.setAssets(makeAssets("a", 20), std::string("album"), "acct", 0, 45);
    cache.onMemoryWarning();
    EXPECT_EQ(cache.count(), 0u);
  }
  KLAlbumMemoryCache cache(db, folder());
  bool refresh = false;
  // Without touch: returned, not kept.
  EXPECT_EQ(idsOf(cache.assetsForAlbum(std::string("album"), "acct", 0, false, &refresh)).size(), 20u);
  EXPECT_FALSE(refresh);
  EXPECT_EQ(cache.count(), 0u);
  auto first = cache.assetsForAlbum(std::string("album"), "acct", 0, true, &refresh);
  EXPECT_EQ(idsOf(first).front(), "a0");
  EXPECT_TRUE(refresh);
  EXPECT_EQ(cache.count(), 1u);
  cache.assetsForAlbum(std::string("album"), "acct", 0, true, &refresh);
  EXPECT_FALSE(refresh);
  EXPECT_EQ(cache.assetCountForAlbum(std::string("album"), "acct"), 45u);
  EXPECT_FALSE(cache.assetsForAlbum(std::string("album"), "acct", 1, true, &refresh));
}

TEST_F(DatabaseCachesTest, RowsKeepTheTableLayoutQuotesAndPagePositions) {
  auto db = openDatabase();
  KLAlbumMemoryCache cache(db, folder());
  KLAssets assets = makeAssets("q", 3);
  assets[0]->caption = "Tom's \"best\" day'); DROP TABLE assetsCache; --";
  assets[1]->caption = std::nullopt;
  cache.setAssets(assets, std::string("album"), "acct", 2, 43);
  cache.flush();

  KLDatabaseQuery rows(
      "SELECT cacheKey, albumID, assetIndex, totalCount, caption FROM assetsCache ORDER BY assetIndex", *db);
  std::vector<int64_t> indexes;
  while (rows.step() == SQLITE_ROW) {
    EXPECT_EQ(rows.stringAtColumn(0), "acct/album/2");
    EXPECT_EQ(rows.stringAtColumn(1), "album");
    EXPECT_EQ(rows.integerAtColumn(3), 43);
    indexes.push_back(rows.integerAtColumn(2));
  }
  EXPECT_EQ(indexes, (std::vector<int64_t>{40, 41, 42}));

  KLAlbumMemoryCache reopened(db, folder());
  auto back = reopened.assetsForAlbum(std::string("album"), "acct", 2, true);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ((*back)[0]->caption, assets[0]->caption);
  EXPECT_EQ((*back)[1]->caption, std::nullopt);
  EXPECT_EQ((*back)[2]->href, "href/q2");
  EXPECT_EQ((*back)[2]->accountID, "acct");
}

TEST_F(DatabaseCachesTest, AllAssetsUseANullAlbumAndNeverMixWithAnAlbumCalledNull) {
  auto db = openDatabase();
  KLAlbumMemoryCache cache(db, folder());
  cache.setAssets(makeAssets("all", 5), std::nullopt, "acct", 0, 5);
  cache.setAssets(makeAssets("literal", 2), std::string("(null)"), "acct", 0, 2);
  EXPECT_EQ(idsOf(cache.assetsForAlbum(std::nullopt, "acct", 0, true)).front(), "all0");
  EXPECT_EQ(idsOf(cache.assetsForAlbum(std::string("(null)"), "acct", 0, true)).front(), "literal0");
  cache.onMemoryWarning();

  EXPECT_EQ(
      countRows(*db, "SELECT COUNT(*) FROM assetsCache WHERE albumID IS NULL AND cacheKey = 'acct/(null)/0'"),
      5);
  EXPECT_EQ(cache.assetCountForAlbum(std::nullopt, "acct"), 5u);
  EXPECT_EQ(cache.assetCountForAlbum(std::string("(null)"), "acct"), 2u);
  EXPECT_EQ(idsOf(cache.assetsForAlbum(std::nullopt, "acct", 0, true)), idsOf(makeAssets("all", 5)));
  EXPECT_EQ(idsOf(cache.assetsForAlbum(std::string("(null)"), "acct", 0, true)),
            idsOf(makeAssets("literal", 2)));

  cache.clearAssetsForAlbum(std::string("(null)"), "acct");
  EXPECT_FALSE(cache.assetsForAlbum(std::string("(null)"), "acct", 0, true));
  EXPECT_TRUE(cache.assetsForAlbum(std::nullopt, "acct", 0, true));
}

TEST_F(DatabaseCachesTest, ClearingOneAlbumKeepsTheOthers) {
  auto db = openDatabase();
  KLAlbumMemoryCache cache(db, folder());
  cache.setAssets(makeAssets("x", 3), std::string("x"), "acct", 0, 3);
  cache.setAssets(makeAssets("y", 3), std::string("y"), "acct", 0, 3);
  cache.flush();
  cache.clearAssetsForAlbum(std::string("x"), "acct");
  EXPECT_FALSE(cache.assetsForAlbum(std::string("x"), "acct", 0, false));
  EXPECT_TRUE(cache.assetsForAlbum(std::string("y"), "acct", 0, false));
  EXPECT_EQ(countRows(*db, "SELECT COUNT(*) FROM assetsCache WHERE albumID = 'y'"), 3);
  EXPECT_EQ(countRows(*db, "SELECT COUNT(*) FROM assetsCache WHERE albumID = 'x'"), 0);
  EXPECT_EQ(cache.count(), 1u);
}

TEST_F(DatabaseCachesTest, BudgetsMovePagesToTheDatabaseAndOutOfIt) {
  auto db = openDatabase();
  KLAssets page = makeAssets("p0-", 20);  // every page's ids are as long
  uint64_t pageSize = KLAlbumDiskCache::sizeOfPageInfo({"", "", std::nullopt, 0, page, 0});
  // Room for two pages in memory and three in the database.
  KLAlbumMemoryCache cache(db, folder(), 2 * pageSize, 3 * pageSize);
  for (uint32_t p = 0; p < 5; ++p)
    cache.setAssets(makeAssets("p" + std::to_string(p) + "-", 20), std::string("big"), "acct", p, 100);
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_EQ(cache.size(), 2 * pageSize);
  EXPECT_LE(cache.diskCache().size(), 3 * pageSize);
  // Pages 0 and 1 are the oldest: out of the database too; 2 is there, 3 and 4 in memory.
  EXPECT_EQ(countRows(*db, "SELECT COUNT(DISTINCT cacheKey) FROM assetsCache"), 1);
  EXPECT_FALSE(cache.assetsForAlbum(std::string("big"), "acct", 0, false));
  EXPECT_TRUE(cache.assetsForAlbum(std::string("big"), "acct", 2, false));
  cache.flush();
  klt::drainMainLoop();
  KLLruIndex index(folder() + "/AlbumDiskCache.lru", KLDatabaseIndexFields);
  index.load();
  EXPECT_EQ(index.count(), 3u);
}

TEST_F(DatabaseCachesTest, ADamagedDatabaseOrIndexIsSetAsideAndTheCachesStartEmpty) {
  base::files::writeAtomically(databasePath(), std::string(4096, 'x'));
  base::files::createDirectories(folder());
  base::files::writeAtomically(folder() + "/AlbumDiskCache.lru", std::string("bplist00 broken"));
  base::files::writeAtomically(folder() + "/AccountDiskCache.lru", std::string("<plist><dict>"));
  auto db = openDatabase();
  EXPECT_TRUE(db->wasReset());
  EXPECT_TRUE(fs::exists(databasePath() + ".corrupt"));
  KLAlbumMemoryCache albums(db, folder());
  KLAccountMemoryCache accounts(db, folder());
  EXPECT_EQ(albums.diskCache().count(), 0u);
  EXPECT_EQ(accounts.diskCache().count(), 0u);
  EXPECT_TRUE(fs::exists(folder() + "/AlbumDiskCache.lru.corrupt"));
  // And it works.
  albums.setAssets(makeAssets("a", 1), std::string("x"), "acct", 0, 1);
  albums.flush();
  EXPECT_EQ(countRows(*db, "SELECT COUNT(*) FROM assetsCache"), 1);
}

TEST_F(DatabaseCachesTest, TwoConnectionsShareTheFileWithoutDamage) {
  auto first = openDatabase();
  auto second = openDatabase();
  KLAlbumMemoryCache a(first, folder());
  KLAlbumMemoryCache b(second, dir_.file("Cache2"));
  first->beginGrouping();
  a.setAssets(makeAssets("a", 20), std::string("x"), "acct", 0, 20);
  a.onMemoryWarning();
  // The second waits for the first's transaction (up to its busy timeout), then fails: a miss.
  EXPECT_FALSE(b.assetsForAlbum(std::string("x"), "acct", 0, true));
  first->endGrouping();
  EXPECT_EQ(idsOf(b.assetsForAlbum(std::string("x"), "acct", 0, true)).size(), 20u);
  KLDatabaseQuery check("PRAGMA integrity_check", *second);
  ASSERT_EQ(check.step(), SQLITE_ROW);
  EXPECT_EQ(check.stringAtColumn(0), "ok");
}

// Account caches

KLAlbums makeAlbums(const std::string& prefix, int count) {
  KLAlbums albums;
  for (int i = 0; i < count; ++i) {
    auto album = std::make_shared<KLAlbum>("href", prefix + std::to_string(i));
    album->title = prefix + " title " + std::to_string(i);
    album->accountID = "acct";
    album->aclRead = "+public";
    albums.push_back(album);
  }
  return albums;
}

struct AlbumsListener {
  std::vector<std::pair<size_t, bool>> calls;  // albums delivered, reset
  int failures = 0;
  KLAccountAlbumsCallback callback(const char* action = "onGetAlbums") {
    return {base::TargetAction<const KLAlbums&, bool>(
                this, action, [this](const KLAlbums& a, bool reset) { calls.emplace_back(a.size(), reset); }),
            [this] { ++failures; }};
  }
};

TEST_F(DatabaseCachesTest, TwoPagesOfAlbumsCallEachListenerTwiceAndAccumulate) {
  auto db = openDatabase();
  KLAccountMemoryCache cache(db, folder());
  AlbumsListener a, b;
  cache.setAlbums(makeAlbums("p0-", 20), {a.callback(), a.callback(), b.callback()}, "acct");
  cache.addAlbums(makeAlbums("p1-", 5), {a.callback()}, "acct");
  using Calls = std::vector<std::pair<size_t, bool>>;
  EXPECT_EQ(a.calls, (Calls{{20, true}, {5, false}}));
  EXPECT_EQ(b.calls, (Calls{{20, true}, {5, false}}));
  EXPECT_EQ(cache.albumsForAccount("acct")->size(), 25u);

  cache.cancelRequestForTarget(&a);
  cache.albumLoadingFailedForAccount("acct", {});
  EXPECT_EQ(a.failures, 0);
  EXPECT_EQ(b.failures, 1);

  // Renaming an album tells the listeners with the whole list, replaced.
  KLAlbum renamed("href", "p0-3");
  renamed.accountID = "acct";
  renamed.title = "Renamed";
  cache.updateAlbum(renamed);
  EXPECT_EQ(b.calls.back(), (std::pair<size_t, bool>{25, true}));
  EXPECT_EQ((*cache.albumsForAccount("acct"))[3]->title, "Renamed");
}

TEST_F(DatabaseCachesTest, AlbumsFromTheDatabaseAreToBeRefreshedAndTellRegisteredListeners) {
  auto db = openDatabase();
  KLAlbums albums = makeAlbums("a", 3);
  albums[1]->title = "O'Brien's \"summer\"";
  albums[1]->albumType = KLAlbum::Type::AlbumGroup;
  albums[2]->parentID = "a1";
  albums[2]->assetCount = 12;
  albums[0]->title = std::nullopt;  // the table wants a title: written empty, not lost
  {
    KLAccountMemoryCache cache(db, folder());
    cache.setAlbums(albums, {}, "acct");
    cache.setAssetCount(99, {}, "acct");
    cache.setAssetCount(7, {}, "counted-only");
    cache.onMemoryWarning();
  }
  EXPECT_EQ(countRows(*db, "SELECT COUNT(*) FROM albumsCache WHERE accountID = 'counted-only'"), 0);
  EXPECT_EQ(countRows(*db, "SELECT assetCount FROM accountsCache WHERE accountID = 'counted-only'"), 7);

  KLAccountMemoryCache cache(db, folder());
  AlbumsListener listener;
  cache.albumLoadingFailedForAccount("nobody", {listener.callback()});
  EXPECT_EQ(listener.failures, 1);
  bool refresh = false;
  auto back = cache.albumsForAccount("acct", &refresh);
  ASSERT_TRUE(back);
  EXPECT_TRUE(refresh);
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ((*back)[0]->title, "");
  EXPECT_EQ((*back)[1]->title, albums[1]->title);
  EXPECT_EQ((*back)[1]->albumType, KLAlbum::Type::AlbumGroup);
  EXPECT_EQ((*back)[2]->parentID, "a1");
  EXPECT_EQ((*back)[2]->assetCount, 12);
  EXPECT_EQ(cache.assetCountForAccount("acct", &refresh), 99);
  EXPECT_FALSE(refresh);
  cache.albumsForAccount("acct", &refresh);
  EXPECT_FALSE(refresh);

  EXPECT_FALSE(cache.albumsForAccount("counted-only"));
  EXPECT_EQ(cache.assetCountForAccount("counted-only", &refresh), 7);
  EXPECT_EQ(cache.assetCountForAccount("unknown"), KLAccountCacheNotFound);
}

TEST_F(DatabaseCachesTest, AnEntryHoldingOnlyTheCountOrOnlyTheAlbumsKeepsTheOtherPartOnDisk) {
  auto db = openDatabase();
  {
    KLAccountMemoryCache cache(db, folder());
    cache.setAlbums(makeAlbums("a", 2), {}, "acct");
    cache.setAssetCount(40, {}, "acct");
    cache.onMemoryWarning();
  }
  {
    KLAccountMemoryCache cache(db, folder());
    cache.setAssetCount(41, {}, "acct");  // learnt before the stored albums were read
    cache.onMemoryWarning();
  }
  {
    KLAccountMemoryCache cache(db, folder());
    cache.setAlbums(makeAlbums("b", 3), {}, "acct");  // and the albums before the stored count
    cache.onMemoryWarning();
  }
  KLAccountMemoryCache cache(db, folder());
  auto albums = cache.albumsForAccount("acct");
  ASSERT_TRUE(albums);
  EXPECT_EQ(albums->size(), 3u);
  EXPECT_EQ(cache.assetCountForAccount("acct"), 41);
}

TEST_F(DatabaseCachesTest, AListenerThatCancelsAnotherDuringANotificationSilencesIt) {
  auto db = openDatabase();
  KLAccountMemoryCache cache(db, folder());
  AlbumsListener second;
  int firstCalls = 0;
  KLAccountAlbumsCallback first{
      base::TargetAction<const KLAlbums&, bool>(&firstCalls, "on",
                                                [&](const KLAlbums&, bool) {
                                                  ++firstCalls;
                                                  cache.cancelRequestForTarget(&second);
                                                }),
      nullptr};
  cache.setAlbums(makeAlbums("a", 2), {first, second.callback()}, "acct");
  EXPECT_EQ(firstCalls, 1);
  EXPECT_TRUE(second.calls.empty());
}

TEST_F(DatabaseCachesTest, AccountsOverBudgetGoToTheDatabaseWithoutTheirListeners) {
  auto db = openDatabase();
  KLAlbums albums = makeAlbums("a", 10);
  uint64_t size = KLAccountDiskCache::sizeOfAccountInfo({"x", albums, std::nullopt, {}, {}});
  KLAccountMemoryCache cache(db, folder(), size + size / 2);
  AlbumsListener listener;
  cache.setAlbums(albums, {listener.callback()}, "one");
  cache.setAlbums(makeAlbums("b", 10), {}, "two");
  EXPECT_EQ(cache.count(), 1u);
  EXPECT_EQ(countRows(*db, "SELECT COUNT(*) FROM albumsCache WHERE accountID = 'one'"), 10);
  listener.calls.clear();
  cache.albumsForAccount("one");  // back from the database; the old listener is gone
  EXPECT_TRUE(listener.calls.empty());
}

TEST_F(DatabaseCachesTest, EvictingAPageDeletesThatPagesRowsOnly) {
  // Two pages whose keys were once the same text, then a third page that pushes the first out of
  // the database.
  struct Case {
    const char* name;
    std::string accountA;
    std::optional<std::string> albumA;
    std::string accountB;
    std::optional<std::string> albumB;
  } cases[] = {
      {"the list of all assets, then an album called (null)", "acct", std::nullopt, "acct", "(null)"},
      {"an album called (null), then the list of all assets", "acct", "(null)", "acct", std::nullopt},
      {"ids holding a slash", "a/b", "c", "a", "b/c"},
      {"an id that reads like an escaped slash", "acct", "x%2Fy", "acct", "x/y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    klt::TempDir dir;
    auto db = std::make_shared<KLDatabase>(dir.file("Cache.db"));
    KLAssets first = makeAssets("a", 20, c.accountA), second = makeAssets("b", 20, c.accountB),
             third = makeAssets("c", 20);
    auto sizeOf = [](const KLAssets& assets) {
      return KLAlbumDiskCache::sizeOfPageInfo({"", "", std::nullopt, 0, assets, 0});
    };
    uint64_t room = std::max(sizeOf(first) + sizeOf(second), sizeOf(second) + sizeOf(third));
    // Nothing stays in memory; the database holds two pages.
    KLAlbumMemoryCache cache(db, dir.file("Cache"), 1, room);
    cache.setAssets(first, c.albumA, c.accountA, 0, 20);
    cache.setAssets(second, c.albumB, c.accountB, 0, 20);
    cache.setAssets(third, std::string("other"), "acct", 0, 20);
    EXPECT_FALSE(cache.assetsForAlbum(c.albumA, c.accountA, 0, false));
    EXPECT_EQ(idsOf(cache.assetsForAlbum(c.albumB, c.accountB, 0, false)), idsOf(second));
    EXPECT_EQ(cache.diskCache().count(), 2u);
    EXPECT_EQ(countRows(*db, "SELECT COUNT(DISTINCT cacheKey) FROM assetsCache"), 2);
  }
}

TEST(KLAlbumDiskCacheKeys, EveryPageHasOneKeyThatReadsBackAndOtherTextsAreNoKeys) {
  struct Page {
    std::string account;
    std::optional<std::string> album;
    uint32_t page;
  } pages[] = {
      {"acct", std::nullopt, 0}, {"acct", "(null)", 0}, {"acct", "album", 3},  {"a/b", "c", 1},
      {"a", "b/c", 1},           {"%", "%2F", 0},       {"", "", 4294967295u}, {"(", ")", 7},
  };
  std::set<std::string> keys;
  for (const Page& p : pages) {
    std::string key = KLAlbumDiskCache::keyForAccountID(p.account, p.album, p.page);
    SCOPED_TRACE(key);
    EXPECT_TRUE(keys.insert(key).second) << "two pages share the key";
    EXPECT_TRUE(key.starts_with(KLAlbumDiskCache::partialKeyForAccountID(p.account, p.album)));
    std::optional<KLAlbumPageKey> parsed = KLAlbumDiskCache::parseKey(key);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->accountID, p.account);
    EXPECT_EQ(parsed->albumID, p.album);
    EXPECT_EQ(parsed->page, p.page);
  }
  // Plain ids are written as they always were.
  EXPECT_EQ(KLAlbumDiskCache::keyForAccountID("42", std::string("5"), 2), "42/5/2");
  EXPECT_EQ(KLAlbumDiskCache::keyForAccountID("42", std::nullopt, 0), "42/(null)/0");
  for (const char* text :
       {"", "acct", "acct/5", "acct/5/", "acct/5/x", "acct/5/007", "acct/5/-1", "acct/5/99999999999",
        "a/b/c/0", "acct/(weird)/0", "acct/%zz/0", "acct/%2/0", "acct/%2f/0", "acct/(null/0"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(KLAlbumDiskCache::parseKey(text));
  }
}

TEST_F(DatabaseCachesTest, TheIndexAndTheTableAreReconciledAtStart) {
  auto db = openDatabase();
  KLAssets sample = makeAssets("p0-", 20);  // every page's ids are as long
  uint64_t pageSize = KLAlbumDiskCache::sizeOfPageInfo({"", "", std::nullopt, 0, sample, 0});
  {
    KLAlbumMemoryCache cache(db, folder());
    for (uint32_t p = 0; p < 10; ++p)
      cache.setAssets(makeAssets("p" + std::to_string(p) + "-", 20), std::string("big"), "acct", p, 200);
    cache.flush();
  }
  // Another process wrote its own index, counting one page, over this one.
  {
    KLLruIndex other(folder() + "/AlbumDiskCache.lru", KLDatabaseIndexFields);
    other.touch(KLAlbumDiskCache::keyForAccountID("acct", std::string("big"), 0), pageSize);
    other.touch(KLAlbumDiskCache::keyForAccountID("acct", std::string("gone"), 0), pageSize);
  }
  // Rows an older build wrote for an album called "(null)", under the key of the list of all assets.
  db->execute(
      "INSERT INTO assetsCache (cacheKey,albumID,assetIndex,href,assetID,accountID,caption,totalCount) "
      "VALUES('acct/(null)/0','(null)',0,'h','stale','acct',NULL,1);");

  // Room for four pages: the one counted, then the newest rows first.
  KLAlbumMemoryCache cache(db, folder(), KLAlbumMemoryCacheCapacity, 4 * pageSize);
  EXPECT_EQ(cache.diskCache().count(), 4u);
  EXPECT_EQ(cache.diskCache().size(), 4 * pageSize);
  EXPECT_EQ(countRows(*db, "SELECT COUNT(DISTINCT cacheKey) FROM assetsCache"), 4);
  for (uint32_t page : {0u, 9u, 8u, 7u})
    EXPECT_TRUE(cache.assetsForAlbum(std::string("big"), "acct", page, false)) << page;
  EXPECT_FALSE(cache.assetsForAlbum(std::string("big"), "acct", 1, false));
  EXPECT_EQ(countRows(*db, "SELECT COUNT(*) FROM assetsCache WHERE assetID = 'stale'"), 0);
  EXPECT_FALSE(cache.assetsForAlbum(std::string("(null)"), "acct", 0, false));
}

TEST_F(DatabaseCachesTest, AResetOrRecreatedDatabaseEmptiesTheIndexes) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> lose;
  } cases[] = {
      {"deleted", [](const std::string& path) { fs::remove(path); }},
      {"damaged",
       [](const std::string& path) { base::files::writeAtomically(path, std::string(4096, 'x')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    klt::TempDir dir;
    {
      auto db = std::make_shared<KLDatabase>(dir.file("Cache.db"));
      KLAlbumMemoryCache albums(db, dir.file("Cache"));
      KLAccountMemoryCache accounts(db, dir.file("Cache"));
      albums.setAssets(makeAssets("a", 20), std::string("x"), "acct", 0, 20);
      accounts.setAlbums(makeAlbums("b", 3), {}, "acct");
      albums.flush();
      accounts.flush();
      ASSERT_GT(albums.diskCache().count(), 0u);
      ASSERT_GT(accounts.diskCache().count(), 0u);
    }
    c.lose(dir.file("Cache.db"));
    auto db = std::make_shared<KLDatabase>(dir.file("Cache.db"));
    KLAlbumMemoryCache albums(db, dir.file("Cache"));
    KLAccountMemoryCache accounts(db, dir.file("Cache"));
    EXPECT_EQ(albums.diskCache().count(), 0u);
    EXPECT_EQ(albums.diskCache().size(), 0u);
    EXPECT_EQ(accounts.diskCache().count(), 0u);
    EXPECT_EQ(accounts.diskCache().size(), 0u);
  }
}

TEST_F(DatabaseCachesTest, AccountsTheIndexDoesNotCountAreAdoptedAtStart) {
  auto db = openDatabase();
  KLAlbums albums = makeAlbums("a", 3);
  for (const auto& album : albums) album->accountID = "one";
  {
    KLAccountMemoryCache cache(db, folder());
    cache.setAlbums(albums, {}, "one");
    cache.setAssetCount(12, {}, "two");
    cache.flush();
  }
  fs::remove(folder() + "/AccountDiskCache.lru");  // a process killed before it wrote its index
  KLAccountMemoryCache cache(db, folder());
  EXPECT_EQ(cache.diskCache().count(), 2u);
  EXPECT_EQ(cache.diskCache().size(),
            KLAccountDiskCache::sizeOfAccountInfo({"one", albums, std::nullopt, {}, {}}) +
                KLAccountDiskCache::sizeOfAccountInfo({"two", std::nullopt, 12, {}, {}}));
}

TEST(KLSetObject, ComparesByIdentity) {
  auto album = std::make_shared<KLAlbum>("h", "1");
  auto twin = std::make_shared<KLAlbum>("h", "1");
  EXPECT_TRUE(KLSetObject<KLAlbum>(album) == KLSetObject<KLAlbum>::setObjectWithObject(album));
  EXPECT_FALSE(KLSetObject<KLAlbum>(album) == KLSetObject<KLAlbum>(twin));
  EXPECT_TRUE(*album == *twin);
}

}  // namespace
