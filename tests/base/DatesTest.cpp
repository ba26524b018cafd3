/*
 * Checks the date helpers: conversion to and from seconds since the reference date, formatting and
 * parsing of HTTP dates in their three forms, the compact local-time stamp under a chosen TZ, and
 * the shape and uniqueness of generated UUID strings.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "Platform/base/Dates.h"
#include "Platform/base/Uuid.h"
#include "tests/support/TestSupport.h"

using namespace base::dates;
using std::chrono::seconds;

namespace {
// Builds a time point from whole seconds since the Unix epoch.
SystemTime unix(int64_t s) { return SystemTime(seconds(s)); }
}  // namespace

TEST(Dates, ReferenceDateIsTheStartOf2001InUTC) {
  // The reference date lies 978307200 seconds after the Unix epoch, so that instant maps to 0 and
  // the epoch maps to its negative.
  EXPECT_EQ(secondsSinceReferenceDate(unix(978307200)), 0.0);
  EXPECT_EQ(secondsSinceReferenceDate(unix(978307200 + 86400)), 86400.0);
  EXPECT_EQ(secondsSinceReferenceDate(unix(0)), -978307200.0);
  // Fractions survive to the millisecond: 1.5 becomes 978307201500 ms after the epoch.
  EXPECT_EQ(fromSecondsSinceReferenceDate(1.5), SystemTime(std::chrono::milliseconds(978307201500)));
}

TEST(Dates, FormatsHTTPDatesInGMT) {
  EXPECT_EQ(formatHTTPDate(unix(0)), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(formatHTTPDate(unix(1797079382)), "Sat, 12 Dec 2026 12:43:02 GMT");
  EXPECT_EQ(formatHTTPDate(unix(951782400)), "Tue, 29 Feb 2000 00:00:00 GMT");
}

TEST(Dates, ParsesEveryHTTPDateForm) {
  struct Case {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"Sat, 12 Dec 2026 12:43:02 GMT", 1797079382},     {"Sat, 12 Dec 2026 12:43:02 UTC", 1797079382},
      {"Sat, 12 Dec 2026 13:43:02 +0100", 1797079382},   {"Sat, 12 Dec 2026 07:43:02 -0500", 1797079382},
      {"  sat, 12 dec 2026 12:43:02 gmt  ", 1797079382}, {"Saturday, 12-Dec-26 12:43:02 GMT", 1797079382},
      {"Sat Dec 12 12:43:02 2026", 1797079382},          {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
  };
  // Numeric offsets are subtracted to reach UTC, so 13:43:02 +0100 and 07:43:02 -0500 both give
  // 12:43:02. Names match without regard to case, surrounding spaces are ignored, and the
  // two-digit year 26 of the dash form reads as 2026.
  for (const auto& c : cases) {
    auto parsed = parseHTTPDate(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, unix(c.expected)) << c.text;
  }
}

TEST(Dates, RejectsMalformedHTTPDates) {
  // Each of these is rejected: a missing time, an unknown month, day 32, a leap day in a non-leap
  // year, hour 24, a zone other than GMT, UTC or an offset, trailing text, and a two-digit year in
  // the comma form.
  for (const char* text :
       {"", "yesterday", "Sat, 12 Dec 2026", "Sat, 12 Foo 2026 12:43:02 GMT", "Sat, 32 Dec 2026 12:43:02 GMT",
        "Sat, 29 Feb 2026 12:00:00 GMT", "Sat, 12 Dec 2026 24:00:00 GMT", "Sat, 12 Dec 2026 12:43:02 PST",
        "Sat, 12 Dec 2026 12:43:02 GMT trailing", "Sat, 12 Dec 26 12:43:02 GMT"})
    EXPECT_FALSE(parseHTTPDate(text)) << text;
}

TEST(Dates, HTTPDateRoundTrips) {
  for (int64_t t : {0LL, 978307200LL, 1797079382LL, 4102444799LL})
    EXPECT_EQ(parseHTTPDate(formatHTTPDate(unix(t))), unix(t));
}

TEST(Dates, CompactLocalTimeLeavesDateFieldsUnpadded) {
  klt::ScopedEnv tz("TZ", "UTC");
  tzset();
  // Month and day carry no leading zero while the time fields keep two digits, so this stamp has
  // 12 digits instead of 14.
  EXPECT_EQ(formatLocalCompact(unix(1767603787)), "202615090307");  // 2026-01-05 09:03:07 UTC
  EXPECT_EQ(formatLocalCompact(unix(1797079382)), "20261212124302");
  {
    klt::ScopedEnv tokyo("TZ", "Asia/Tokyo");
    // tzset reloads the zone after each change to TZ, including the restore when the inner scope
    // ends, because the local-time conversion uses the zone it last loaded.
    tzset();
    // The zone is nine hours ahead of UTC, so 12:43:02 becomes 21:43:02.
    EXPECT_EQ(formatLocalCompact(unix(1797079382)), "20261212214302");
  }
  tzset();
}

TEST(Uuid, IsCanonicalUpperCaseAndUnique) {
  // Version 4 layout in upper case: the third group starts with 4 and the fourth with 8, 9, A or
  // B.
  std::regex canonical("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string u = base::makeUUIDString();
    ASSERT_EQ(u.size(), 36u);
    ASSERT_TRUE(std::regex_match(u, canonical)) << u;
    seen.insert(u);
  }
  // All 1000 strings were distinct.
  EXPECT_EQ(seen.size(), 1000u);
}
