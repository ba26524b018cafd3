#include "apps/klmobile/AnswerTimes.h"

#include "Platform/base/Files.h"
#include "Platform/base/Paths.h"
#include "Platform/base/PropertyList.h"

namespace klmobile {

namespace {

std::string timesFile() { return base::paths::join(base::paths::appCacheDir(), "AnswerTimes.plist"); }

base::Dictionary readTimes() {
  if (auto stored = base::plist::readFile(timesFile()); stored && stored->dictionary())
    return *stored->dictionary();
  return {};
}

std::string plural(int64_t count, const char* unit) {
  return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

}  // namespace

// Ids are plain (no "/"), so the keys of two lists never meet.
std::string albumsAnswerKey(const std::string& accountID) { return "albums/" + accountID; }
std::string photosAnswerKey(const std::string& accountID, const std::optional<std::string>& albumID) {
  return "photos/" + accountID + "/" + albumID.value_or("*");
}

std::optional<int64_t> answerFetchedAt(const std::string& key) {
  base::Dictionary times = readTimes();
  auto it = times.find(key);
  if (it == times.end()) return std::nullopt;
  return it->second.toInteger();
}

void rememberAnswerFetched(const std::string& key, int64_t at) {
  base::Dictionary times = readTimes();
  times[key] = at;
  base::plist::writeFile(timesFile(), base::Value(std::move(times)), base::plist::Format::Binary, 0600);
}

void forgetAnswerTimes() { base::files::remove(timesFile()); }

std::string describeAge(int64_t seconds) {
  if (seconds < 60) return "less than a minute";
  if (seconds < 3600) return plural(seconds / 60, "minute");
  if (seconds < 86400) return plural(seconds / 3600, "hour");
  return plural(seconds / 86400, "day");
}

bool isAnswerStale(std::optional<int64_t> fetchedAt, int64_t now, int maximumMinutes) {
  if (!fetchedAt || *fetchedAt > now) return true;
  return now - *fetchedAt >= int64_t{maximumMinutes} * 60;
}

}  // namespace klmobile
