#pragma once

// Date forms the application reads and writes: HTTP dates ("EEE, dd MMM yyyy HH:mm:ss zzz", always
// GMT when written), seconds since the reference date 2001-01-01 00:00:00 UTC, and the compact
// local-time stamp "yMdHHmmss".

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace base::dates {

using SystemTime = std::chrono::system_clock::time_point;

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
inline constexpr int64_t kReferenceDateUnixSeconds = 978307200;

double secondsSinceReferenceDate(SystemTime t);
double secondsSinceReferenceDateNow();
SystemTime fromSecondsSinceReferenceDate(double seconds);

// "Sat, 12 Dec 2026 12:43:02 GMT" (whole seconds, English names whatever the locale).
std::string formatHTTPDate(SystemTime t);
// Reads "EEE, dd MMM yyyy HH:mm:ss zzz" with the zone GMT, UTC, Z or a numeric offset (+hhmm); also the
// two older HTTP forms (RFC 850 "Saturday, 12-Dec-26 12:43:02 GMT" and asctime "Sat Dec 12 12:43:02 2026").
// nullopt for anything else, including out-of-range fields.
std::optional<SystemTime> parseHTTPDate(std::string_view text);

// The local time as "yMdHHmmss": year, month and day without padding, then hours, minutes and seconds
// with two digits each (2026-01-05 09:03:07 -> "202615090307").
std::string formatLocalCompact(SystemTime t);

}  // namespace base::dates
