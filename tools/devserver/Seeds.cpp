/*
 * Turns seed names into account descriptions and creates each account whose e-mail address is not
 * yet stored, then fills the demo and large accounts with their libraries. Each account is handled
 * on its own: when one cannot be created, the reason goes to standard error and the rest go on.
 */
#include "tools/devserver/Seeds.h"

#include <cstdio>

#include "tools/devserver/DemoLibrary.h"
#include "tools/devserver/LargeLibrary.h"

namespace devserver {

namespace {

NewAccount seedAccount(const char* email, const char* firstName, const char* personalDomain, bool verified,
                       bool registered) {
  NewAccount account;
  account.email = email;
  account.password = kSeedPassword;
  account.firstName = firstName;
  account.lastName = "Example";
  if (personalDomain) account.personalDomain = personalDomain;
  account.origin = "klmobile-devserver seed";
  account.verified = verified;
  account.registered = registered;
  return account;
}

// A seed name that is not recognised yields no accounts, so it is silently ignored.
std::vector<NewAccount> seedAccounts(const std::string& seed) {
  if (seed == "demo") {
    NewAccount demo = seedAccount("demo@example.com", "Demo", "demo", true, true);
    demo.location = "Lisbon";
    demo.tagline = "Pictures from the local service";
    return {demo};
  }
  if (seed == "large") return {seedAccount("large@example.com", "Large", "large", true, true)};
  if (seed == "test")
    return {seedAccount("unverified@example.com", "Unverified", "unverified", false, true),
            seedAccount("other@example.com", "Other", "other", true, false),
            seedAccount("nodomain@example.com", "Nodomain", nullptr, true, true)};
  return {};
}

}  // namespace

void applySeeds(Service& service, const std::vector<std::string>& seeds) {
  for (const std::string& seed : seeds) {
    for (NewAccount& account : seedAccounts(seed)) {
      // The library is added only right after its account is created, so running a seed again
      // never adds a second library.
      if (service.accounts.emailExists(account.email)) continue;
      // The terms version is read for each account, so it matches the value current when that
      // account is created.
      account.tosVersion = service.settings.termsVersion();
      Result<Account> created = service.accounts.create(account);
      if (!created.ok()) {
        std::fprintf(stderr, "klmobile-devserver: seed account %s not added: %s\n", account.email.c_str(),
                     created.error().description.c_str());
        continue;
      }
      if (seed == "demo") addDemoLibrary(service, created.value().id, service.options.demoPhotoFolder);
      if (seed == "large") addLargeLibrary(service, created.value().id);
    }
  }
}

}  // namespace devserver
