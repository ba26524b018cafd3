// The recency index file: touches cost no write on the main loop's turn, the timed write lands in
// order off the main thread, the destructor and flush() write the last change, and a failed write is
// tried again.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "Classes/store/KLLruIndex.h"
#include "Platform/base/Files.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The keys of an index file, most recently used first; nullopt when there is no readable file.
std::optional<std::vector<std::string>> keysInFile(const std::string& path) {
  std::optional<std::vector<uint8_t>> bytes = base::files::read(path);
  if (!bytes) return std::nullopt;
  std::optional<KLLruIndexEntries> entries = KLParseLruIndex(*bytes, KLDatabaseIndexFields);
  if (!entries) return std::nullopt;
  std::vector<std::string> keys;
  for (const auto& [key, size] : *entries) keys.push_back(key);
  return keys;
}

class LruIndexTest : public ::testing::Test {
 protected:
  std::string path() const { return dir_.file("Index.lru"); }
  klt::TempDir dir_;
};

TEST_F(LruIndexTest, TouchesWriteNothingOnTheirTurnAndTheDestructorWritesTheLast) {
  std::vector<std::string> expected;
  {
    // A write interval no test outlasts: nothing but flush() and the destructor may write.
    KLLruIndex index(path(), KLDatabaseIndexFields, std::chrono::hours(1));
    index.load();
    for (int i = 0; i < 300; ++i) index.touch("page" + std::to_string(i), 100);
    index.touch("page7", 100);
    klt::drainMainLoop();
    EXPECT_FALSE(fs::exists(path())) << "a turn that touched the index wrote it";
    EXPECT_TRUE(index.hasPendingWrite());
    expected.push_back("page7");
    for (int i = 299; i >= 0; --i)
      if (i != 7) expected.push_back("page" + std::to_string(i));
  }
  EXPECT_EQ(keysInFile(path()), expected);
}

TEST_F(LruIndexTest, TimedWritesLandInOrderAndTheLastOneWins) {
  KLLruIndex index(path(), KLDatabaseIndexFields, 10ms);
  index.load();
  index.touch("a", 1);
  ASSERT_TRUE(klt::runUntilPolling([&] { return keysInFile(path()) == std::vector<std::string>{"a"}; }));
  EXPECT_FALSE(index.hasPendingWrite());
  // Changes made while the writer is busy collapse into the newest copy, which is the one that lands.
  for (int round = 0; round < 20; ++round) {
    index.touch("b", 1);
    index.touch("a", 1);
    klt::drainMainLoop();
  }
  index.touch("c", 1);
  index.remove("a");
  ASSERT_TRUE(klt::runUntilPolling([&] { return keysInFile(path()) == std::vector<std::string>{"c", "b"}; }));
  EXPECT_TRUE(index.flushIfChanged());
  EXPECT_EQ(keysInFile(path()), (std::vector<std::string>{"c", "b"}));
}

TEST_F(LruIndexTest, AFailedWriteIsTriedAgain) {
  KLLruIndex index(path(), KLDatabaseIndexFields, std::chrono::hours(1));
  index.load();
  index.touch("kept", 5);
  // A folder where the file goes: the rename fails, whoever runs the test.
  fs::create_directory(path());
  EXPECT_FALSE(index.flush());
  EXPECT_TRUE(index.hasPendingWrite());
  fs::remove(path());
  EXPECT_TRUE(index.flushIfChanged());
  EXPECT_EQ(keysInFile(path()), std::vector<std::string>{"kept"});
}

TEST_F(LruIndexTest, AFailedTimedWriteIsTriedAgainByItself) {
  KLLruIndex index(path(), KLDatabaseIndexFields, 10ms);
  index.load();
  fs::create_directory(path());
  index.touch("kept", 5);
  // The timed write is handed to the writer (nothing pending), fails, and is pending again.
  bool handedOver = false;
  ASSERT_TRUE(klt::runUntilPolling([&] {
    if (!index.hasPendingWrite()) handedOver = true;
    return handedOver && index.hasPendingWrite();
  }));
  fs::remove(path());
  ASSERT_TRUE(klt::runUntilPolling([&] { return keysInFile(path()) == std::vector<std::string>{"kept"}; }));
}

}  // namespace
