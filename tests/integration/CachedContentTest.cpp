// klmobile albums, photos and get answered from the caches: a second run fetches nothing again (a
// picture is only revalidated, 304), a stopped service is answered from the caches with one line on
// stderr, and klmobile cache shows and empties them.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "Platform/base/Files.h"
#include "tests/integration/CommandLineFixture.h"

namespace {

class CachedContentTest : public klt::CommandLineFixture {
 protected:
  // The service's request log lines that mention part (method, path and query, status).
  std::vector<std::string> logged(const std::string& part) {
    std::vector<std::string> found;
    auto bytes = base::files::read(server_.dataDir() + "/requests.log");
    if (!bytes) return found;
    for (const std::string& line : klt::linesOf(std::string(bytes->begin(), bytes->end())))
      if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
  }
  std::string firstPhoto(const std::string& photosOut) {
    std::string line = klt::linesOf(photosOut).at(0);
    return line.substr(0, line.find(' '));
  }
};

TEST_F(CachedContentTest, ASecondRunIsAnsweredFromTheCaches) {
  signIn();
  klt::CommandRun albums = klmobile("albums");
  ASSERT_EQ(albums.status, 0) << albums.err;
  klt::CommandRun photos = klmobile("photos");
  ASSERT_EQ(photos.status, 0) << photos.err;
  std::string asset = firstPhoto(photos.out);
  std::string file = dir_.file("p.jpg");
  klt::CommandRun get = klmobile("get " + asset + " --size 64 -o '" + file + "'");
  ASSERT_EQ(get.status, 0) << get.err;
  auto firstBytes = base::files::read(file);
  size_t albumFetches = logged("/albums.xml").size();
  size_t photoFetches = logged("/assets.xml").size();
  ASSERT_EQ(logged("/renditions/64.jpg").size(), 1u);

  klt::CommandRun albumsAgain = klmobile("albums");
  klt::CommandRun photosAgain = klmobile("photos");
  klt::CommandRun getAgain = klmobile("get " + asset + " --size 64 -o '" + file + "'");
  EXPECT_EQ(albumsAgain.status, 0) << albumsAgain.err;
  EXPECT_EQ(albumsAgain.out, albums.out);
  EXPECT_EQ(albumsAgain.err,
            "klmobile: Answered from the cache, less than a minute old (--refresh asks the service)\n");
  EXPECT_EQ(photosAgain.out, photos.out);
  EXPECT_EQ(getAgain.status, 0) << getAgain.err;
  EXPECT_EQ(base::files::read(file), firstBytes);
  EXPECT_EQ(logged("/albums.xml").size(), albumFetches) << "the album list came from the cache";
  EXPECT_EQ(logged("/assets.xml").size(), photoFetches) << "the photo pages came from the cache";
  std::vector<std::string> renditions = logged("/renditions/64.jpg");
  ASSERT_EQ(renditions.size(), 2u);
  EXPECT_NE(renditions[1].find(" 304 "), std::string::npos) << renditions[1] << ": revalidated, not fetched";

  // --refresh asks the service again.
  klt::CommandRun refreshed = klmobile("albums --refresh");
  EXPECT_EQ(refreshed.out, albums.out);
  EXPECT_GT(logged("/albums.xml").size(), albumFetches);
}

TEST_F(CachedContentTest, AStoppedServiceIsAnsweredFromTheCachesWithOneNote) {
  signIn();
  klt::CommandRun albums = klmobile("albums");
  klt::CommandRun photos = klmobile("photos");
  ASSERT_EQ(photos.status, 0) << photos.err;
  std::string asset = firstPhoto(photos.out);
  std::map<std::string, std::string> ids;
  for (const std::string& line : klt::linesOf(albums.out)) {
    size_t gap = line.find("  ", line.find_first_not_of(' '));
    ids[line.substr(gap + 2, line.find("  (") - gap - 2)] =
        line.substr(line.find_first_not_of(' '), gap - line.find_first_not_of(' '));
  }
  ASSERT_EQ(ids.count("Forest"), 1u) << albums.out;
  klt::CommandRun get480 = klmobile("get " + asset + " --size 480 -o '" + dir_.file("online.jpg") + "'");
  ASSERT_EQ(get480.status, 0) << get480.err;
  server_.stop();

  struct Case {
    std::string arguments;
    std::string out;
  } cases[] = {
      {"albums", albums.out},
      {"photos", photos.out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    klt::CommandRun run = klmobile(c.arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    ASSERT_EQ(klt::linesOf(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("from the cache"), std::string::npos) << run.err;
  }
  // The cached 480 rendition answers 480 and, scaled, 64.
  for (const char* size : {"480", "64"}) {
    SCOPED_TRACE(size);
    std::string file = dir_.file(std::string("offline-") + size + ".jpg");
    klt::CommandRun get = klmobile("get " + asset + " --size " + size + " -o '" + file + "'");
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(klt::linesOf(get.err).size(), 1u) << get.err;
    EXPECT_TRUE(std::filesystem::exists(file));
  }
  // Nothing cached: the failure of today.
  for (const std::string& arguments :
       {"photos " + ids["Forest"], "get " + asset + " --size 1024 -o '" + dir_.file("x.jpg") + "'"}) {
    SCOPED_TRACE(arguments);
    klt::CommandRun run = klmobile(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(klt::linesOf(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("could not be reached"), std::string::npos) << run.err;
  }
}

TEST_F(CachedContentTest, CacheShowsAndEmptiesTheCaches) {
  signIn();
  ASSERT_EQ(klmobile("albums").status, 0);
  klt::CommandRun photos = klmobile("photos");
  ASSERT_EQ(klmobile("get " + firstPhoto(photos.out) + " --size 64 -o '" + dir_.file("p.jpg") + "'").status,
            0);
  klt::CommandRun shown = klmobile("cache");
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("pictures  1  "), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("accounts  1  "), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("album pages  0  "), std::string::npos) << shown.out;

  klt::CommandRun cleared = klmobile("cache --clear");
  EXPECT_EQ(cleared.status, 0) << cleared.err;
  klt::CommandRun empty = klmobile("cache");
  EXPECT_NE(empty.out.find("pictures  0  "), std::string::npos) << empty.out;
  EXPECT_NE(empty.out.find("album pages  0  "), std::string::npos) << empty.out;
  EXPECT_NE(empty.out.find("accounts  0  "), std::string::npos) << empty.out;
  server_.stop();
  EXPECT_EQ(klmobile("albums").status, 1) << "nothing cached any more";
}

}  // namespace
