#pragma once

// Accounts added by --seed, for demonstrations and the client's integration tests. Every password is
// "demo1234"; each account accepts the terms version current when it is added. An account whose e-mail
// address exists already is left as it is.
//   demo: demo@example.com        verified, registered, personal URL "demo", first name "Demo", with the
//                                 albums, group and photos of DemoLibrary.h
//   test: unverified@example.com  not verified yet (sign-in answers 1017), personal URL "unverified"
//         other@example.com       not registered for this service (1018), personal URL "other"
//         nodomain@example.com    verified and registered, without a personal URL
//   large: large@example.com      verified, registered, personal URL "large", with the 500 albums and
//                                 the 1,000-photo album of LargeLibrary.h

#include <string>
#include <vector>

#include "tools/devserver/Service.h"

namespace devserver {

inline constexpr const char* kSeedPassword = "demo1234";

// Adds the accounts of the named seeds; says on standard error what it skipped.
void applySeeds(Service& service, const std::vector<std::string>& seeds);

}  // namespace devserver
