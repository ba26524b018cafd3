// The picture caches: memory budget and eviction to disk, revalidation flags, replacement rules and
// notifications, index files (missing keys, damage, a killed process's orphans) and hostile ids.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Classes/store/KLMemoryCache.h"
#include "Platform/base/Files.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/PropertyList.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kOlder = "Mon, 07 Dec 2026 10:00:00 GMT";
constexpr const char* kNewer = "Tue, 08 Dec 2026 10:00:00 GMT";

class PictureCacheTest : public ::testing::Test {
 protected:
  std::string folder() const { return dir_.file("Cache"); }
  std::unique_ptr<KLMemoryCache> makeCache(uint64_t memory = KLMemoryCacheCapacity,
                                           uint64_t disk = KLDiskCacheCapacity) {
    return std::make_unique<KLMemoryCache>(std::make_unique<KLDiskCache>(folder(), disk), memory);
  }
  // Every file under the folder, relative to it.
  std::set<std::string> filesOnDisk() const {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder()))
      if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder()).string());
    return files;
  }

  klt::TempDir dir_;
};

TEST_F(PictureCacheTest, OverBudgetTheLeastRecentlyUsedPictureMovesToDisk) {
  auto cache = makeCache();
  cache->setImage(klt::jpegPicture(8, 8, 600 * 1024), 480, kOlder, "first", "acct");
  EXPECT_FALSE(fs::exists(folder() + "/acct/first.cache"));
  cache->setImage(klt::jpegPicture(8, 8, 500 * 1024), 480, kOlder, "second", "acct");

  EXPECT_EQ(cache->keys(), std::vector<std::string>{KLMemoryCache::keyForAccountID("acct", "second")});
  EXPECT_EQ(cache->size(), 500u * 1024);
  ASSERT_TRUE(fs::exists(folder() + "/acct/first.cache"));
  auto info = cache->diskCache().imageInfoForAsset("first", "acct");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->imageData.size(), 600u * 1024);
  EXPECT_EQ(info->imageSize, 480u);
  EXPECT_EQ(info->lastModified, kOlder);
  // The disk index counts both (the second is touched, not yet written).
  EXPECT_EQ(cache->diskCache().partialPaths(), (std::vector<std::string>{"acct/second", "acct/first"}));
  EXPECT_EQ(cache->diskCache().size(), 1100u * 1024);
}

TEST_F(PictureCacheTest, APictureLargerThanTheBudgetGoesStraightToDisk) {
  auto cache = makeCache();
  cache->setImage(klt::jpegPicture(8, 8, 2 * 1024 * 1024), 480, kOlder, "huge", "acct");
  EXPECT_EQ(cache->count(), 0u);
  EXPECT_EQ(cache->size(), 0u);
  auto lookup = cache->imageForAsset("huge", "acct");
  ASSERT_TRUE(lookup.image);  // from disk, and again stored and moved out at once
  EXPECT_TRUE(lookup.shouldRefresh);
  EXPECT_EQ(cache->count(), 0u);
}

TEST_F(PictureCacheTest, APictureFromDiskIsToBeRefreshedOnceThenServedFromMemory) {
  auto cache = makeCache();
  cache->setImage(klt::jpegPicture(16, 8), 64, kOlder, "a", "acct");
  auto fromMemory = cache->imageForAsset("a", "acct");
  ASSERT_TRUE(fromMemory.image);
  EXPECT_FALSE(fromMemory.shouldRefresh);
  EXPECT_EQ(fromMemory.size, 64u);
  EXPECT_EQ(fromMemory.image->size().width, 16);

  // A memory warning writes every picture and empties memory.
  cache->setImage(klt::jpegPicture(8, 8), 480, kOlder, "b", "acct");
  base::NotificationCenter::shared().post(base::NotificationName::MemoryWarning);
  EXPECT_EQ(cache->count(), 0u);
  EXPECT_EQ(cache->size(), 0u);
  EXPECT_TRUE(fs::exists(folder() + "/acct/a.cache"));
  EXPECT_TRUE(fs::exists(folder() + "/acct/b.cache"));

  for (const char* asset : {"a", "b"}) {
    auto first = cache->imageForAsset(asset, "acct");
    ASSERT_TRUE(first.image) << asset;
    EXPECT_TRUE(first.shouldRefresh) << asset;
    auto second = cache->imageForAsset(asset, "acct");
    EXPECT_FALSE(second.shouldRefresh) << asset;
  }
  EXPECT_EQ(cache->lastModifiedForAsset("b", "acct"), kOlder);
}

TEST_F(PictureCacheTest, ReplacementNeedsALaterDateOrALargerSizeAndTellsEveryRegisteredScreen) {
  struct Case {
    const char* lastModified;
    uint32_t size;
    bool replaces;
  } cases[] = {
      {kOlder, 64, false},                             // same date, same size
      {kOlder, 32, false},                             // smaller
      {"not a date", 64, false}, {kOlder, 480, true},  // larger
      {kNewer, 32, true},                              // later, even if smaller
  };
  for (const Case& c : cases) {
    auto cache = makeCache();
    base::Data first = klt::jpegPicture(8, 8);
    cache->setImage(first, 64, kOlder, "a", "acct");
    std::vector<std::pair<int, int64_t>> calls;  // delivered longer side, context
    int targetA = 0, targetB = 0;
    auto watch = [&](const void* target, uint32_t size, int64_t context) {
      cache->setTarget(KLImageChangeAction(target, "onChanged",
                                           [&calls](gfx::ImageRef image, int64_t ctx) {
                                             calls.emplace_back(image ? int(image->size().width) : -1, ctx);
                                           }),
                       context, size, "a", "acct");
    };
    watch(&targetA, 64, 1);
    watch(&targetA, 64, 1);  // the same registration again: ignored
    watch(&targetB, 480, 2);
    cache->setTarget(KLImageChangeAction(&targetA, "x", [](gfx::ImageRef, int64_t) {}), 0, 64, "missing",
                     "acct");

    base::Data second = klt::jpegPicture(200, 100);
    cache->setImage(second, c.size, c.lastModified, "a", "acct");
    auto lookup = cache->imageForAsset("a", "acct");
    ASSERT_TRUE(lookup.image);
    EXPECT_EQ(lookup.image->size().width, c.replaces ? 200 : 8) << c.lastModified << " " << c.size;
    if (c.replaces) {
      EXPECT_EQ(calls, (std::vector<std::pair<int, int64_t>>{{64, 1}, {480, 2}})) << c.lastModified;
    } else {
      EXPECT_TRUE(calls.empty()) << c.lastModified << " " << c.size;
    }

    // A cancelled target hears nothing more.
    calls.clear();
    cache->cancelRequestForTarget(&targetA);
    cache->setImage(klt::jpegPicture(10, 10), 2000, kNewer, "a", "acct");
    EXPECT_EQ(calls, (std::vector<std::pair<int, int64_t>>{{480, 2}}));
  }
}

TEST_F(PictureCacheTest, TheIndexSurvivesARestartAndIsWrittenSoonAfterChanges) {
  {
    auto cache = makeCache(1);  // every picture moves to disk at once
    cache->setImage(klt::jpegPicture(8, 8), 64, kOlder, "a", "acct");
    cache->setImage(klt::jpegPicture(8, 8), 64, kOlder, "b", "acct");
    // The timed write, a second at most after the changes, while the cache is still open.
    std::optional<base::Value> index;
    ASSERT_TRUE(klt::runUntilPolling([&] {
      index = base::plist::readFile(folder() + "/Index.lru");
      return index && index->find("lru") && index->find("lru")->array() &&
             index->find("lru")->array()->size() == 2;
    }));
    EXPECT_TRUE(index->find("lruSize") && index->find("lruSize")->integer());
  }
  auto cache = makeCache();
  EXPECT_EQ(cache->diskCache().partialPaths(), (std::vector<std::string>{"acct/b", "acct/a"}));
  EXPECT_TRUE(cache->imageForAsset("a", "acct").image);
}

TEST_F(PictureCacheTest, ACacheOpenedAndClosedUnchangedLeavesItsIndexFileAlone) {
  // Rewriting (and syncing) an unchanged index at every start and quit only costs time.
  {
    auto cache = makeCache(1);
    cache->setImage(klt::jpegPicture(8, 8), 64, kOlder, "a", "acct");
  }
  struct stat before {};
  ASSERT_EQ(::stat((folder() + "/Index.lru").c_str(), &before), 0);
  {
    auto cache = makeCache();
    cache->flush();
    base::NotificationCenter::shared().post(base::NotificationName::WillTerminate);
    klt::drainMainLoop();
  }
  struct stat after {};
  ASSERT_EQ(::stat((folder() + "/Index.lru").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the index file was written again";
  // A change is still written.
  {
    auto cache = makeCache(1);
    cache->setImage(klt::jpegPicture(8, 8), 64, kOlder, "b", "acct");
    cache->flush();
  }
  struct stat changed {};
  ASSERT_EQ(::stat((folder() + "/Index.lru").c_str(), &changed), 0);
  EXPECT_NE(changed.st_ino, before.st_ino);
}

TEST_F(PictureCacheTest, TheFolderIsReconciledWithTheIndexAtStart) {
  base::Data bytes = klt::jpegPicture(8, 8);
  {
    auto cache = makeCache(1);
    cache->setImage(bytes, 64, kOlder, "kept", "acct");
    cache->setImage(bytes, 64, kOlder, "gone", "acct");
    cache->diskCache().flush();
  }
  // What a killed process leaves: a picture file written after the index, the file of an indexed
  // picture removed, a half-written temporary file of a dead process, and stray files.
  base::Dictionary file{{"imageData", bytes}, {"imageSize", 480}, {"lastModified", kOlder}};
  ASSERT_TRUE(base::plist::writeFile(folder() + "/other/orphan.cache", base::Value(file),
                                     base::plist::Format::Binary));
  fs::remove(folder() + "/acct/gone.cache");
  base::files::writeAtomically(folder() + "/acct/x.cache.tmp.999999999.0", std::string("half"));
  base::files::writeAtomically(folder() + "/acct/junk.cache", std::string("not a property list"));
  base::files::writeAtomically(folder() + "/acct/.hidden.cache", std::string("x"));

  auto cache = makeCache();
  EXPECT_EQ(cache->diskCache().partialPaths(), (std::vector<std::string>{"acct/kept", "other/orphan"}));
  EXPECT_EQ(cache->diskCache().size(), 2 * bytes.size());
  EXPECT_EQ(filesOnDisk(), (std::set<std::string>{"Index.lru", "acct/kept.cache", "other/orphan.cache"}));
  auto orphan = cache->imageForAsset("orphan", "other");
  ASSERT_TRUE(orphan.image);
  EXPECT_EQ(orphan.size, 480u);
}

TEST_F(PictureCacheTest, AdoptedOrphansCountAgainstTheBudget) {
  base::Data bytes = klt::jpegPicture(8, 8, 4000);
  for (int i = 0; i < 5; ++i) {
    base::Dictionary file{{"imageData", bytes}, {"imageSize", 64}, {"lastModified", kOlder}};
    base::plist::writeFile(folder() + "/acct/" + std::to_string(i) + ".cache", base::Value(file),
                           base::plist::Format::Binary);
  }
  auto cache = makeCache(KLMemoryCacheCapacity, 10000);
  EXPECT_EQ(cache->diskCache().count(), 2u);
  EXPECT_LE(cache->diskCache().size(), 10000u);
  EXPECT_EQ(filesOnDisk().size(), 3u);  // two pictures and the index
}

TEST_F(PictureCacheTest, AnIndexWithoutItsKeysOrDamagedIsAnEmptyCache) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> write;
  } cases[] = {
      {"no lru",
       [](const std::string& p) {
         base::plist::writeFile(p, base::Dictionary{{"lruSize", 10}}, base::plist::Format::Binary);
       }},
      {"no lruSize",
       [](const std::string& p) {
         base::plist::writeFile(
             p,
             base::Dictionary{
                 {"lru", base::Array{base::Dictionary{{"partialPath", "acct/a"}, {"imageDataSize", 10}}}}},
             base::plist::Format::Binary);
       }},
      {"garbage",
       [](const std::string& p) { base::files::writeAtomically(p, std::string("bplist00garbage")); }},
      {"an array",
       [](const std::string& p) {
         base::plist::writeFile(p, base::Array{1, 2}, base::plist::Format::Binary);
       }},
  };
  for (const Case& c : cases) {
    klt::TempDir dir;
    std::string cacheFolder = dir.file("Cache");
    base::files::createDirectories(cacheFolder);
    c.write(cacheFolder + "/Index.lru");
    KLDiskCache cache(cacheFolder);
    EXPECT_EQ(cache.count(), 0u) << c.name;
    EXPECT_EQ(cache.size(), 0u) << c.name;
    EXPECT_TRUE(fs::exists(cacheFolder + "/Index.lru.corrupt")) << c.name;  // kept for a look, not lost
  }
}

TEST_F(PictureCacheTest, IndexEntriesThatLeadOutOfTheFolderAreDropped) {
  base::files::createDirectories(folder());
  base::files::writeAtomically(dir_.file("victim.cache"), std::string("precious"));
  std::string entries;
  for (const char* path : {"../victim", "acct/../../victim", "/etc/passwd", "acct/.x", "acct"})
    entries += std::string("<dict><key>partialPath</key><string>") + path +
               "</string><key>imageDataSize</key><integer>100000000</integer></dict>";
  base::files::writeAtomically(folder() + "/Index.lru",
                               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>lru</key><array>" +
                                   entries + "</array><key>lruSize</key><integer>1</integer></dict></plist>");
  auto cache = makeCache(1, 1);  // any entry would be evicted, and its file deleted
  EXPECT_EQ(cache->diskCache().count(), 0u);
  EXPECT_TRUE(fs::exists(dir_.file("victim.cache")));
  EXPECT_FALSE(fs::exists(folder() + "/Index.lru.corrupt"));  // the index was read, its entries refused
}

TEST_F(PictureCacheTest, HostileIdsStayInsideTheFolderAndReadBack) {
  const std::string ids[] = {
      "../../escape",     "a/b", "..", ".hidden", std::string("nul\0id", 6), "tab\tid", "%41",
      "\xC3\xA9t\xC3\xA9"};
  auto cache = makeCache(1);
  base::Data bytes = klt::jpegPicture(8, 8);
  for (const std::string& id : ids) {
    cache->setImage(bytes, 64, kOlder, id, id);
  }
  for (const std::string& file : filesOnDisk()) {
    EXPECT_EQ(std::count(file.begin(), file.end(), '/'), file == "Index.lru" ? 0 : 1) << file;
    for (const auto& component : fs::path(file)) EXPECT_NE(component.string()[0], '.') << file;
  }
  EXPECT_EQ(fs::directory_iterator(dir_.path()) == fs::directory_iterator(), false);
  for (const auto& entry : fs::directory_iterator(dir_.path())) EXPECT_EQ(entry.path().filename(), "Cache");
  for (const std::string& id : ids) {
    auto lookup = cache->imageForAsset(id, id);
    EXPECT_TRUE(lookup.image) << id;
  }
  // Distinct ids, distinct files; and they survive a restart.
  cache->diskCache().flush();
  KLDiskCache reopened(folder());
  EXPECT_EQ(reopened.count(), std::size(ids));
}

TEST_F(PictureCacheTest, IdsWithSlashesNeverShareAPicture) {
  auto cache = makeCache();
  cache->setImage(klt::jpegPicture(10, 10), 64, kOlder, "c", "a/b");
  cache->setImage(klt::jpegPicture(20, 20), 64, kOlder, "b/c", "a");
  cache->onMemoryWarning();
  for (int round = 0; round < 2; ++round) {  // from disk, then from memory
    auto first = cache->imageForAsset("c", "a/b");
    auto second = cache->imageForAsset("b/c", "a");
    ASSERT_TRUE(first.image && second.image);
    EXPECT_EQ(first.image->size().width, 10);
    EXPECT_EQ(second.image->size().width, 20);
  }
}

TEST_F(PictureCacheTest, TerminationWritesEveryPictureAndTheIndex) {
  auto cache = makeCache();
  cache->setImage(klt::jpegPicture(8, 8), 64, kOlder, "a", "acct");
  cache->setImage(klt::jpegPicture(8, 8), 64, kOlder, "b", "acct");
  base::NotificationCenter::shared().post(base::NotificationName::WillTerminate);
  EXPECT_EQ(filesOnDisk(), (std::set<std::string>{"Index.lru", "acct/a.cache", "acct/b.cache"}));
  KLDiskCache reopened(folder());
  EXPECT_EQ(reopened.partialPaths(), (std::vector<std::string>{"acct/b", "acct/a"}));
}

TEST_F(PictureCacheTest, CorruptPictureFilesAndUndecodableBytesAreMisses) {
  auto cache = makeCache();
  base::files::writeAtomically(folder() + "/acct/bad.cache", std::string("bplist00\xff\xff"));
  EXPECT_FALSE(cache->imageForAsset("bad", "acct").image);
  cache->setImage(base::Data(100, 7), 64, kOlder, "noise", "acct");
  EXPECT_FALSE(cache->imageForAsset("noise", "acct").image);
  EXPECT_EQ(cache->count(), 0u);
}

TEST_F(PictureCacheTest, ClearEmptiesMemoryAndDisk) {
  auto cache = makeCache(1);
  cache->setImage(klt::jpegPicture(8, 8), 64, kOlder, "a", "acct");
  cache->setImage(klt::jpegPicture(8, 8), 64, kOlder, "b", "acct2");
  cache->clear();
  EXPECT_EQ(cache->diskCache().count(), 0u);
  EXPECT_EQ(filesOnDisk(), std::set<std::string>{"Index.lru"});
  EXPECT_FALSE(cache->imageForAsset("a", "acct").image);
}

}  // namespace
