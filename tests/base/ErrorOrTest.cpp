/*
 * Exercises base::ErrorOr through small parsers. parseNumber returns either a value or an error
 * with a ParseFailure code, and KL_TRY and KL_TRY_VOID hand a callee's failure straight back to
 * the caller. The tests check codes, messages, move-only values, valueOr, an error type of the
 * caller's own, and the assertions on reading the wrong side.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Platform/base/ErrorOr.h"

namespace {

enum class ParseFailure { Empty = 1, NotANumber = 2 };

base::ErrorOr<int> parseNumber(const std::string& text) {
  // Empty text is checked first so it gets its own code rather than NotANumber.
  if (text.empty()) return base::Error(ParseFailure::Empty, "the text is empty");
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (...) {
    // stoi throws when no digits start the text or the value is out of range. Zeroing used sends
    // both cases to the NotANumber return below.
    used = 0;
  }
  // A partial parse also fails: for "2x", stoi consumes one of the two characters.
  if (used != text.size()) return base::Error(ParseFailure::NotANumber, "\"" + text + "\" is not a number");
  return value;
}

base::ErrorOr<int> doubled(const std::string& text) {
  // On failure, KL_TRY returns the callee's error from doubled unchanged, so doubled("") still
  // carries Empty.
  KL_TRY(int value, parseNumber(text));
  return 2 * value;
}

base::ErrorOr<void> checkEven(const std::string& text) {
  KL_TRY(int value, parseNumber(text));
  if (value % 2 != 0) return base::Error("odd");
  return {};
}

base::ErrorOr<void> checkBoth(const std::string& a, const std::string& b) {
  KL_TRY_VOID(checkEven(a));
  KL_TRY_VOID(checkEven(b));
  return {};
}

}  // namespace

TEST(ErrorOr, CarriesValueOrErrorWithCodeThroughTry) {
  struct Case {
    const char* text;
    bool ok;
    int value;
    ParseFailure failure;
  } cases[] = {
      {"21", true, 42, {}},
      {"", false, 0, ParseFailure::Empty},
      {"2x", false, 0, ParseFailure::NotANumber},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = doubled(c.text);
    ASSERT_EQ(bool(result), c.ok);
    if (c.ok) {
      EXPECT_EQ(*result, c.value);
    } else {
      EXPECT_EQ(result.error().code<ParseFailure>(), c.failure);
      EXPECT_FALSE(result.error().message().empty());
    }
  }
}

TEST(ErrorOr, VoidResultsStopAtTheFirstFailure) {
  EXPECT_TRUE(checkBoth("2", "4"));
  auto odd = checkBoth("2", "3");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message(), "odd");
  // The first check fails on "x", so the second never runs and the error is NotANumber, not "odd".
  auto bad = checkBoth("x", "3");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code<ParseFailure>(), ParseFailure::NotANumber);
}

TEST(ErrorOr, HoldsMoveOnlyValues) {
  base::ErrorOr<std::unique_ptr<int>> result = std::make_unique<int>(7);
  ASSERT_TRUE(result);
  std::unique_ptr<int> taken = result.releaseValue();
  EXPECT_EQ(*taken, 7);
}

TEST(ErrorOr, ValueOrGivesTheFallbackOnlyOnFailure) {
  EXPECT_EQ(doubled("4").valueOr(-1), 8);
  EXPECT_EQ(doubled("four").valueOr(-1), -1);
  base::ErrorOr<std::unique_ptr<int>> moved = std::make_unique<int>(3);
  // On an rvalue, valueOr moves the held pointer out.
  std::unique_ptr<int> taken = std::move(moved).valueOr(nullptr);
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, 3);
}

// A layer's own error type travels whole, through KL_TRY as well.
struct WireFailure {
  int kind = 0;
  int libraryCode = 0;
  std::string message;
};

base::ErrorOr<void, WireFailure> send(bool ok) {
  if (!ok) return WireFailure{2, 28, "timed out"};
  return {};
}

base::ErrorOr<std::string, WireFailure> sendTwice(bool first, bool second) {
  // KL_TRY_VOID also forwards an error type of the caller's own, here a WireFailure passed into a
  // result whose value type differs.
  KL_TRY_VOID(send(first));
  KL_TRY_VOID(send(second));
  return std::string("sent");
}

TEST(ErrorOr, CarriesAnErrorTypeOfItsOwn) {
  EXPECT_EQ(*sendTwice(true, true), "sent");
  auto failed = sendTwice(true, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, 2);
  EXPECT_EQ(failed.error().libraryCode, 28);
  EXPECT_EQ(failed.error().message, "timed out");
  EXPECT_TRUE(send(true));
  EXPECT_EQ(send(false).error().libraryCode, 28);
}

TEST(ErrorOrDeathTest, AskingTheWrongSideIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  base::ErrorOr<int> failed = base::Error("no");
  // Reading value() of a failure or error() of a success aborts with a message containing
  // hasValue.
  EXPECT_DEATH((void)failed.value(), "hasValue");
  base::ErrorOr<int> fine = 1;
  EXPECT_DEATH((void)fine.error(), "hasValue");
}
