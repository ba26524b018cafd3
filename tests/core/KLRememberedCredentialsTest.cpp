#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Classes/core/KLRememberedCredentials.h"
#include "Classes/core/KLSettings.h"
#include "Platform/base/RunLoop.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

// A key store that holds passwords for the user names in `stored` and records who looked and where.
class CountingKeyStore {
 public:
  bool lookup(const std::string& username) {
    std::lock_guard lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
    return stored_.contains(username);
  }
  void store(const std::string& username) {
    std::lock_guard lock(mutex_);
    stored_.insert(username);
  }
  void remove(const std::string& username) {
    std::lock_guard lock(mutex_);
    stored_.erase(username);
  }
  // Look-ups made on the calling (main) thread.
  int onThisThread() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(threads_.begin(), threads_.end(), std::this_thread::get_id()));
  }
  int total() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(threads_.size());
  }

 private:
  std::mutex mutex_;
  std::set<std::string> stored_;
  std::vector<std::thread::id> threads_;
};

class RememberedCredentials : public testing::Test {
 protected:
  RememberedCredentials()
      : store_(dir_.file("Preferences.plist")),
        settings_(store_),
        credentials_(settings_, [this](const std::string& user) { return keys_.lookup(user); }) {}
  // Refreshes and waits until the answer is back on the main thread.
  bool refreshed(std::function<void()> changed = {}) {
    credentials_.refresh(std::move(changed));
    EXPECT_TRUE(credentials_.isRefreshing());
    return base::RunLoop::main().runUntil([&] { return !credentials_.isRefreshing(); }, 10s);
  }

  klt::TempDir dir_;
  base::Preferences store_;
  KLSettings settings_;
  CountingKeyStore keys_;
  KLRememberedCredentials credentials_;
};

TEST_F(RememberedCredentials, AnswersFromTheLastLookUpAndLooksOffTheMainThread) {
  EXPECT_FALSE(credentials_.value()) << "no user name: nothing to look up";
  EXPECT_EQ(keys_.total(), 0);

  settings_.setDefaultUsername("ana@example.com");
  keys_.store("ana@example.com");
  int changes = 0;
  ASSERT_TRUE(refreshed([&] { ++changes; }));
  EXPECT_EQ(changes, 1);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(credentials_.value());  // every appearance, every tab switch
  EXPECT_EQ(keys_.onThisThread(), 0) << "the key store was asked on the main thread";

  // Removed behind the program's back: the next refresh notices and says so once.
  keys_.remove("ana@example.com");
  ASSERT_TRUE(refreshed([&] { ++changes; }));
  EXPECT_FALSE(credentials_.value());
  EXPECT_EQ(changes, 2);
  ASSERT_TRUE(refreshed([&] { ++changes; }));
  EXPECT_EQ(changes, 2) << "the same answer again changes nothing";

  // What the program stores or removes itself needs no look-up.
  credentials_.set(true);
  EXPECT_TRUE(credentials_.value());
  EXPECT_EQ(keys_.onThisThread(), 0);
}

TEST_F(RememberedCredentials, AnotherUserNameIsLookedUpAgain) {
  settings_.setDefaultUsername("ana@example.com");
  keys_.store("ana@example.com");
  ASSERT_TRUE(refreshed());
  EXPECT_TRUE(credentials_.value());
  settings_.setDefaultUsername("rui@example.org");
  EXPECT_FALSE(credentials_.value()) << "the answer for ana is not rui's";
  EXPECT_EQ(keys_.onThisThread(), 1) << "a user never looked up before is looked up once, at once";
  EXPECT_FALSE(credentials_.value());
  EXPECT_EQ(keys_.onThisThread(), 1);
  settings_.setDefaultUsername(std::nullopt);
  EXPECT_FALSE(credentials_.value());
}

}  // namespace
