#pragma once

// When the lists the commands show (an account's albums, the photos of an album or of the account)
// were last fetched from the service, kept beside the caches in AnswerTimes.plist. The caches keep
// no dates of their own; with these times a list answered from the caches says how old it is, and
// one older than the listCacheMinutes setting is asked for again. A list the caches hold without a
// time here (filled by the window) counts as too old.

#include <cstdint>
#include <optional>
#include <string>

namespace klmobile {

std::string albumsAnswerKey(const std::string& accountID);
std::string photosAnswerKey(const std::string& accountID, const std::optional<std::string>& albumID);

// Seconds since 1970 when the list under key was fetched, if known.
std::optional<int64_t> answerFetchedAt(const std::string& key);
void rememberAnswerFetched(const std::string& key, int64_t at);
void forgetAnswerTimes();

// "less than a minute", "1 minute", "5 minutes", "2 hours", "3 days" (whole units, rounded down).
std::string describeAge(int64_t seconds);

// Whether a list fetched at fetchedAt (nullopt: unknown) is too old at now to answer by itself.
bool isAnswerStale(std::optional<int64_t> fetchedAt, int64_t now, int maximumMinutes);

}  // namespace klmobile
