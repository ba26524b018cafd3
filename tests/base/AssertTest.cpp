/*
 * Checks that a failing KL_ASSERT aborts with a message naming the function, the source unit and
 * the condition text.
 */
#include <gtest/gtest.h>

#include "Platform/base/Assert.h"

namespace {
void checkPositive(int value) { KL_ASSERT(value > 0); }
}  // namespace

TEST(AssertDeathTest, NamesFunctionSourceUnitAndCondition) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  checkPositive(1);
  EXPECT_DEATH(checkPositive(0), "Assertion failed in checkPositive, tests/AssertTest:[0-9]+: value > 0");
}
