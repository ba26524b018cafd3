// WeakPtr and WeakPtrFactory: a weak pointer reads its object while the owner lives and nullptr
// from the moment the factory goes, whichever thread made it; only the main thread may read it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "Platform/base/RunLoop.h"
#include "Platform/base/WeakPtr.h"

namespace {

using namespace std::chrono_literals;

class Owner;

// A member declared before the factory: what a weak pointer to its owner reads while it goes.
struct Witness {
  base::WeakPtr<Owner> owner;
  bool* ownerSeenGone = nullptr;
  ~Witness();
};

class Owner {
 public:
  explicit Owner(bool* seenGone = nullptr) { witness_.ownerSeenGone = seenGone; }
  base::WeakPtr<Owner> weak() const { return weakFactory_.getWeakPtr(); }
  void watchSelf() { witness_.owner = weak(); }
  int value = 7;

 private:
  Witness witness_;
  base::WeakPtrFactory<Owner> weakFactory_{this};
};

Witness::~Witness() {
  if (ownerSeenGone) *ownerSeenGone = owner.get() == nullptr;
}

TEST(WeakPtr, ReadsTheOwnerUntilItIsDestroyedThenNull) {
  EXPECT_EQ(base::WeakPtr<Owner>().get(), nullptr);

  auto owner = std::make_unique<Owner>();
  base::WeakPtr<Owner> first = owner->weak();
  base::WeakPtr<Owner> copy = first;
  base::WeakPtr<Owner> second = owner->weak();
  for (const auto* weak : {&first, &copy, &second}) {
    EXPECT_EQ(weak->get(), owner.get());
    EXPECT_TRUE(*weak);
    EXPECT_EQ((*weak)->value, 7);
  }

  owner.reset();
  for (const auto* weak : {&first, &copy, &second}) {
    EXPECT_EQ(weak->get(), nullptr);
    EXPECT_FALSE(*weak);
  }
  // A new object at the same address is not the one that went.
  auto next = std::make_unique<Owner>();
  EXPECT_EQ(first.get(), nullptr);
}

TEST(WeakPtr, TheFactoryDeclaredLastInvalidatesBeforeTheOtherMembersGo) {
  bool seenGone = false;
  {
    Owner owner(&seenGone);
    owner.watchSelf();
  }
  EXPECT_TRUE(seenGone);
}

TEST(WeakPtr, MadeOnAWorkerAndCheckedInATaskOnTheMainThread) {
  for (bool ownerOutlivesTask : {true, false}) {
    SCOPED_TRACE(ownerOutlivesTask ? "owner alive" : "owner gone");
    auto owner = std::make_unique<Owner>();
    std::optional<Owner*> seen;
    std::thread([&] {
      base::RunLoop::main().post([&seen, weak = owner->weak()] { seen = weak.get(); });
    }).join();
    Owner* expected = owner.get();
    if (!ownerOutlivesTask) {
      owner.reset();
      expected = nullptr;
    }
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return seen.has_value(); }, 10s));
    EXPECT_EQ(*seen, expected);
  }
}

TEST(WeakPtrDeathTest, ReadingOffTheMainThreadStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Owner owner;
  base::WeakPtr<Owner> weak = owner.weak();
  EXPECT_DEATH(std::thread([&] { (void)weak.get(); }).join(), "isMainThread");
}

}  // namespace
