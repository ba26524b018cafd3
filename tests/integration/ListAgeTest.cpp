// klmobile albums and photos answered from the caches say so with the answer's age, and ask the
// service again by themselves once the answer is older than the listCacheMinutes setting.

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/base/Files.h"
#include "Platform/base/PropertyList.h"
#include "tests/integration/CommandLineFixture.h"

namespace {

class ListAgeTest : public klt::CommandLineFixture {
 protected:
  size_t requestCount() {
    auto bytes = base::files::read(server_.dataDir() + "/requests.log");
    return bytes ? klt::linesOf(std::string(bytes->begin(), bytes->end())).size() : 0;
  }
  // Moves every list's fetch time back by seconds, as if that much time had passed.
  void age(int64_t seconds) {
    const std::string path = dir_.path() + "/cache/KLMobile/AnswerTimes.plist";
    auto stored = base::plist::readFile(path);
    ASSERT_TRUE(stored && stored->dictionary());
    base::Dictionary times = *stored->dictionary();
    for (auto& [key, value] : times) value = *value.toInteger() - seconds;
    ASSERT_TRUE(base::plist::writeFile(path, base::Value(times), base::plist::Format::Binary, 0600));
  }
};

TEST_F(ListAgeTest, ACachedListSaysHowOldItIsAndIsRefreshedWhenTooOld) {
  signIn();
  for (const char* command : {"albums", "photos"}) {
    SCOPED_TRACE(command);
    klt::CommandRun first = klmobile(command);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "") << "fetched, not cached";

    struct Case {
      int64_t aged;  // seconds the answer is made older
      bool refreshed;
      std::string said;
    } cases[] = {
        {0, false,
         "klmobile: Answered from the cache, less than a minute old (--refresh asks the service)\n"},
        {9 * 60, false, "klmobile: Answered from the cache, 9 minutes old (--refresh asks the service)\n"},
        {11 * 60, true, ""},  // past the default of 10 minutes: asked again, and young again
        {0, false,
         "klmobile: Answered from the cache, less than a minute old (--refresh asks the service)\n"},
        {3 * 3600, true, ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.aged);
      if (c.aged) age(c.aged);
      size_t before = requestCount();
      klt::CommandRun run = klmobile(command);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, first.out);
      EXPECT_EQ(run.err, c.said);
      EXPECT_EQ(requestCount() > before, c.refreshed);
    }
  }
}

TEST_F(ListAgeTest, TheSettingSetsTheAgeAndCacheClearForgetsTheTimes) {
  signIn();
  ASSERT_EQ(klmobile("albums").status, 0);
  ASSERT_EQ(klmobile("settings listCacheMinutes 0").status, 0);
  size_t before = requestCount();
  klt::CommandRun always = klmobile("albums");
  EXPECT_EQ(always.err, "");
  EXPECT_GT(requestCount(), before) << "0 minutes: every answer is asked for";

  ASSERT_EQ(klmobile("settings listCacheMinutes 120").status, 0);
  age(100 * 60);
  before = requestCount();
  klt::CommandRun young = klmobile("albums");
  EXPECT_NE(young.err.find("1 hour old"), std::string::npos) << young.err;
  EXPECT_EQ(requestCount(), before);

  ASSERT_EQ(klmobile("settings listCacheMinutes --reset").status, 0);
  auto preferences = base::plist::readFile(dir_.path() + "/config/KLMobile/Preferences.plist");
  ASSERT_TRUE(preferences);
  EXPECT_FALSE(preferences->find("listCacheMinutes")) << "the default is not stored";

  ASSERT_EQ(klmobile("cache --clear").status, 0);
  EXPECT_FALSE(base::files::read(dir_.path() + "/cache/KLMobile/AnswerTimes.plist"));
}

TEST_F(ListAgeTest, WithoutTheServiceTheCachedAnswerSaysItsAge) {
  signIn();
  klt::CommandRun albums = klmobile("albums");
  ASSERT_EQ(albums.status, 0);
  age(25 * 60);
  server_.stop();
  klt::CommandRun offline = klmobile("albums");
  EXPECT_EQ(offline.status, 0) << offline.err;
  EXPECT_EQ(offline.out, albums.out);
  EXPECT_EQ(offline.err,
            "klmobile: The service could not be reached: this answer is from the cache, 25 minutes old\n");
}

}  // namespace
