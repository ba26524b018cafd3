/*
 * Converts between system_clock time points and three forms: HTTP dates in both directions,
 * fractional seconds counted from the reference date, and a compact local-time stamp. Parsing
 * moves a Scanner cursor through the text, and small helpers each read one field and advance it.
 * compose then checks the field ranges and turns the civil date into seconds with daysFromCivil.
 * Formatting goes through gmtime_r or localtime_r and snprintf, and takes names from the English
 * tables so the output does not follow the locale.
 */
#include "Platform/base/Dates.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace base::dates {

namespace {
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Counts days from 1970-01-01 to a proleptic Gregorian date. It treats March as the first month,
// so the leap day falls at the end of a year, and splits years into 400-year eras of 146097 days.
// For 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, so 4 * 146097 + 135080 -
// 719468 = 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1 to 12; compose checks the month before it calls this.
int daysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// A small cursor over the text being parsed.
struct Scanner {
  std::string_view s;
  size_t i = 0;
  void spaces() {
    while (i < s.size() && s[i] == ' ') ++i;
  }
  bool literal(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // Reads at most maxDigits digits as a decimal value. Fewer than minDigits is a failure, and the
  // digits already consumed are not given back. With number(2, 4) on "26 Dec" it returns 26 and
  // stops at the space.
  std::optional<int> number(size_t minDigits, size_t maxDigits) {
    size_t start = i;
    int v = 0;
    while (i < s.size() && i - start < maxDigits && std::isdigit(static_cast<unsigned char>(s[i])))
      v = v * 10 + (s[i++] - '0');
    if (i - start < minDigits) return std::nullopt;
    return v;
  }
  std::string_view word() {
    size_t start = i;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(start, i - start);
  }
  bool atEnd() {
    spaces();
    return i == s.size();
  }
};

std::optional<int> monthIndex(std::string_view name) {
  for (int m = 0; m < 12; ++m)
    if (name.size() == 3 && strncasecmp(name.data(), kMonths[m], 3) == 0) return m + 1;
  return std::nullopt;
}

bool isDayName(std::string_view name) {
  static const char* full[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  for (int d = 0; d < 7; ++d) {
    if (name.size() == 3 && strncasecmp(name.data(), kDays[d], 3) == 0) return true;
    if (name.size() == std::char_traits<char>::length(full[d]) &&
        strncasecmp(name.data(), full[d], name.size()) == 0)
      return true;
  }
  return false;
}

// Accepts a signed four-digit offset, the names GMT and UTC in any case, or Z and UT exactly.
// "+0130" gives 5400 seconds and "-0500" gives -18000.
std::optional<int> zoneOffsetSeconds(Scanner& sc) {
  sc.spaces();
  if (sc.i < sc.s.size() && (sc.s[sc.i] == '+' || sc.s[sc.i] == '-')) {
    int sign = sc.s[sc.i++] == '-' ? -1 : 1;
    auto hhmm = sc.number(4, 4);
    if (!hhmm || *hhmm / 100 > 23 || *hhmm % 100 > 59) return std::nullopt;
    return sign * ((*hhmm / 100) * 3600 + (*hhmm % 100) * 60);
  }
  std::string_view zone = sc.word();
  if (strncasecmp(zone.data(), "GMT", 3) == 0 && zone.size() == 3) return 0;
  if (strncasecmp(zone.data(), "UTC", 3) == 0 && zone.size() == 3) return 0;
  if (zone == "Z" || zone == "UT") return 0;
  return std::nullopt;
}

// Rejects out-of-range fields but allows a second of 60, then subtracts the zone offset to reach
// UTC: 12:00:00 at +0100 becomes 11:00:00 UTC.
std::optional<SystemTime> compose(int year, int month, int day, int hour, int minute, int second,
                                  int offset) {
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 60)
    return std::nullopt;
  int64_t t = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  return SystemTime(std::chrono::seconds(t));
}

// Hours take one or two digits, and minutes and seconds exactly two, as in "9:05:00" or
// "12:43:02".
bool time(Scanner& sc, int& h, int& m, int& s) {
  auto hh = sc.number(1, 2);
  if (!hh || !sc.literal(':')) return false;
  auto mm = sc.number(2, 2);
  if (!mm || !sc.literal(':')) return false;
  auto ss = sc.number(2, 2);
  if (!ss) return false;
  h = *hh, m = *mm, s = *ss;
  return true;
}
}  // namespace

double secondsSinceReferenceDate(SystemTime t) {
  using namespace std::chrono;
  return duration<double>(t.time_since_epoch()).count() - static_cast<double>(kReferenceDateUnixSeconds);
}

double secondsSinceReferenceDateNow() { return secondsSinceReferenceDate(std::chrono::system_clock::now()); }

SystemTime fromSecondsSinceReferenceDate(double seconds) {
  using namespace std::chrono;
  // Rounds to whole microseconds: 0.5 becomes 978307200500000 microseconds since 1970.
  auto micro = static_cast<int64_t>(std::llround((seconds + kReferenceDateUnixSeconds) * 1e6));
  return SystemTime(duration_cast<system_clock::duration>(microseconds(micro)));
}

std::string formatHTTPDate(SystemTime t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[40];
  // tm_wday counts from Sunday and tm_mon from January, which matches the order of kDays and
  // kMonths.
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return buffer;
}

std::optional<SystemTime> parseHTTPDate(std::string_view text) {
  Scanner sc{text};
  sc.spaces();
  std::string_view first = sc.word();
  if (!isDayName(first)) return std::nullopt;
  int h = 0, m = 0, s = 0;
  // A comma after the day name selects the dated forms: either a space-separated one with a
  // four-digit year, or a dashed one.
  if (sc.literal(',')) {
    sc.spaces();
    auto day = sc.number(1, 2);
    if (!day) return std::nullopt;
    bool dashed = sc.literal('-');
    if (!dashed) sc.spaces();
    auto month = monthIndex(sc.word());
    if (!month) return std::nullopt;
    if (dashed && !sc.literal('-')) return std::nullopt;
    if (!dashed) sc.spaces();
    size_t yearStart = sc.i;
    auto year = sc.number(2, 4);
    if (!year) return std::nullopt;
    size_t digits = sc.i - yearStart;
    // Two-digit years are taken only in the dashed form, where 26 becomes 2026 and 85 becomes
    // 1985. The dashed form also accepts four digits.
    if (dashed && digits == 2)
      *year += *year < 70 ? 2000 : 1900;  // RFC 850's two-digit years
    else if (digits != 4)
      return std::nullopt;
    sc.spaces();
    if (!time(sc, h, m, s)) return std::nullopt;
    auto offset = zoneOffsetSeconds(sc);
    // Any text left after the zone, other than spaces, rejects the whole date.
    if (!offset || !sc.atEnd()) return std::nullopt;
    return compose(*year, *month, *day, h, m, s, *offset);
  }
  // asctime: "Sat Dec 12 12:43:02 2026", always UTC.
  sc.spaces();
  auto month = monthIndex(sc.word());
  if (!month) return std::nullopt;
  sc.spaces();
  auto day = sc.number(1, 2);
  if (!day) return std::nullopt;
  sc.spaces();
  if (!time(sc, h, m, s)) return std::nullopt;
  sc.spaces();
  auto year = sc.number(4, 4);
  if (!year || !sc.atEnd()) return std::nullopt;
  return compose(*year, *month, *day, h, m, s, 0);
}

std::string formatLocalCompact(SystemTime t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  // localtime_r applies the process's time zone, so the same instant can give different stamps on
  // different machines.
  localtime_r(&seconds, &local);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%d%d%d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

}  // namespace base::dates
