#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"

namespace {

using base::Notification;
using base::NotificationCenter;
using base::NotificationName;
using base::RunLoop;
using namespace std::chrono_literals;

constexpr auto kPatience = 5000ms;

// What one observer saw.
struct Seen {
  std::string who;
  NotificationName name;
  const void* sender;
  base::NotificationInfo info;
  bool onMainThread;
};

class NotificationCenterTest : public ::testing::Test {
 protected:
  void SetUp() override { RunLoop::main().runPending(); }
  void TearDown() override { RunLoop::main().runPending(); }

  NotificationCenter::Callback recorder(std::string who) {
    return [this, who](const Notification& n) {
      seen.push_back({who, n.name, n.sender, n.info, RunLoop::isMainThread()});
    };
  }
  std::vector<std::string> whoSaw() const {
    std::vector<std::string> names;
    for (const auto& s : seen) names.push_back(s.who);
    return names;
  }

  NotificationCenter center;
  std::vector<Seen> seen;
  int a = 0, b = 0, c = 0;  // observer and sender identities
};

TEST_F(NotificationCenterTest, PostOnTheMainThreadDeliversAtOnceWithItsInfo) {
  center.addObserver(&a, NotificationName::DeviceOrientationChanged, recorder("a"));
  center.addObserver(&b, NotificationName::KeyboardWillShow, recorder("b"));
  center.post(NotificationName::DeviceOrientationChanged, nullptr, {.orientation = 3});
  center.post(NotificationName::KeyboardWillShow, &c, {.keyboardHeight = 216});
  center.post(NotificationName::MemoryWarning);  // nobody listens

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].who, "a");
  EXPECT_EQ(seen[0].info.orientation, 3);
  EXPECT_EQ(seen[1].who, "b");
  EXPECT_EQ(seen[1].sender, &c);
  EXPECT_EQ(seen[1].info.keyboardHeight, 216);
}

TEST_F(NotificationCenterTest, PostsFromOtherThreadsAreDeliveredOnTheMainThreadInOrder) {
  center.addObserver(&a, NotificationName::DeviceOrientationChanged, recorder("a"));
  std::thread([&] {
    for (int orientation = 1; orientation <= 4; ++orientation)
      center.post(NotificationName::DeviceOrientationChanged, nullptr, {.orientation = orientation});
  }).join();
  EXPECT_TRUE(seen.empty()) << "delivered through the run loop, not on the posting thread";
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return seen.size() == 4; }, kPatience));
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(seen[i].onMainThread);
    EXPECT_EQ(seen[i].info.orientation, i + 1);
  }
}

TEST_F(NotificationCenterTest, ObserversGetTheirNameFromTheirSender) {
  center.addObserver(&a, NotificationName::TextChanged, recorder("any sender"));
  center.addObserver(&b, NotificationName::TextChanged, recorder("only from b"), &b);
  center.addObserver(&c, NotificationName::KeyboardDidHide, recorder("other name"));
  struct Case {
    const void* sender;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {&b, {"any sender", "only from b"}},
      {&c, {"any sender"}},
      {nullptr, {"any sender"}},
  };
  for (const auto& test : cases) {
    seen.clear();
    center.post(NotificationName::TextChanged, test.sender);
    EXPECT_EQ(whoSaw(), test.expected) << "sender " << test.sender;
  }
}

TEST_F(NotificationCenterTest, RemovalByIdentityRemovesEveryRegistrationAndByNameOnlyThatOne) {
  center.addObserver(&a, NotificationName::MemoryWarning, recorder("a warning"));
  center.addObserver(&a, NotificationName::WillTerminate, recorder("a terminate"));
  center.addObserver(&b, NotificationName::MemoryWarning, recorder("b warning"));
  center.addObserver(&b, NotificationName::WillTerminate, recorder("b terminate"));

  center.removeObserver(&b, NotificationName::MemoryWarning);
  center.post(NotificationName::MemoryWarning);
  center.post(NotificationName::WillTerminate);
  EXPECT_EQ(whoSaw(), (std::vector<std::string>{"a warning", "a terminate", "b terminate"}));

  seen.clear();
  center.removeObserver(&a);
  center.post(NotificationName::MemoryWarning);
  center.post(NotificationName::WillTerminate);
  EXPECT_EQ(whoSaw(), (std::vector<std::string>{"b terminate"}));
}

TEST_F(NotificationCenterTest, RemovalDuringDeliveryTakesEffectAtOnce) {
  auto observerB = std::make_unique<int>(0);
  center.addObserver(&a, NotificationName::KeyboardWillHide, [&](const Notification& n) {
    recorder("a")(n);
    center.removeObserver(observerB.get());  // b goes away in the middle of the delivery
    observerB.reset();
    center.removeObserver(&a);
    center.addObserver(&c, NotificationName::KeyboardWillHide, recorder("c"));
  });
  center.addObserver(observerB.get(), NotificationName::KeyboardWillHide, [&](const Notification& n) {
    EXPECT_NE(observerB, nullptr) << "called after its removal";
    recorder("b")(n);
  });

  center.post(NotificationName::KeyboardWillHide);
  EXPECT_EQ(whoSaw(), (std::vector<std::string>{"a"}))
      << "c registered during the delivery waits for the next";
  seen.clear();
  center.post(NotificationName::KeyboardWillHide);
  EXPECT_EQ(whoSaw(), (std::vector<std::string>{"c"}));
}

TEST_F(NotificationCenterTest, ObserverRemovedBeforeAQueuedDeliveryRunsIsNotCalled) {
  center.addObserver(&a, NotificationName::MemoryWarning, recorder("a"));
  center.addObserver(&b, NotificationName::MemoryWarning, recorder("b"));
  std::thread([&] { center.post(NotificationName::MemoryWarning); }).join();
  center.removeObserver(&a);
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return !seen.empty(); }, kPatience));
  EXPECT_EQ(whoSaw(), (std::vector<std::string>{"b"}));

  // A centre that goes away drops what it had queued.
  bool called = false;
  {
    NotificationCenter local;
    local.addObserver(&a, NotificationName::WillTerminate, [&](const Notification&) { called = true; });
    std::thread([&] { local.post(NotificationName::WillTerminate); }).join();
  }
  EXPECT_EQ(RunLoop::main().runPending(), 1);
  EXPECT_FALSE(called);
}

TEST_F(NotificationCenterTest, RemovalFromAnotherThreadWaitsForTheCallInFlight) {
  std::atomic<bool> entered = false, removing = false, removed = false;
  bool removedWhileCalled = false;
  center.addObserver(&a, NotificationName::MemoryWarning, [&](const Notification&) {
    entered = true;
    while (!removing) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i)
      std::this_thread::yield();  // give a removal that would not wait time to return
    removedWhileCalled = removed;
  });
  std::thread worker([&] {
    while (!entered) std::this_thread::yield();
    removing = true;
    center.removeObserver(&a);
    removed = true;
  });
  center.post(NotificationName::MemoryWarning);
  worker.join();
  EXPECT_FALSE(removedWhileCalled);
  EXPECT_TRUE(removed);
}

}  // namespace
