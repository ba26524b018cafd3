#pragma once

// Accounts: creation, look-up, password checks, updates and e-mail confirmation.

#include <cstdint>
#include <optional>
#include <string>

#include "tools/devserver/Database.h"
#include "tools/devserver/Reply.h"

namespace devserver {

struct Account {
  int64_t id = 0;
  std::string email;
  std::string firstName;
  std::string lastName;
  std::optional<std::string> personalDomain;  // nullopt: the account has none
  bool emailOK = false;
  std::string origin;
  bool verified = false;
  bool registered = true;  // registered for this service (mobile clients may sign in)
  int64_t tosVersion = 0;
  std::string location;
  std::string tagline;
  std::string portraitAssetID;

  std::string publicID() const { return std::to_string(id); }
};

struct NewAccount {
  std::string email;
  std::string password;
  std::string firstName;
  std::string lastName;
  std::optional<std::string> personalDomain;
  bool emailOK = false;
  std::string origin;
  bool verified = false;
  bool registered = true;
  int64_t tosVersion = 0;
  std::string location;
  std::string tagline;
};

class AccountStore {
 public:
  explicit AccountStore(Database& database) : db_(database) {}

  // The new account, or "e-mail taken" (797) / "personal URL taken" (799). When verificationToken is
  // given, the account can be confirmed with it later (only its digest is stored).
  Result<Account> create(const NewAccount& account, const std::optional<std::string>& verificationToken = {});

  std::optional<Account> findByID(int64_t id);
  std::optional<Account> findByEmail(const std::string& email);
  bool emailExists(const std::string& email);
  bool personalDomainExists(const std::string& personalDomain);

  // The account when the password is right; nullopt for an unknown e-mail or a wrong password. Takes
  // about as long either way.
  std::optional<Account> authenticate(const std::string& email, const std::string& password);
  bool passwordMatches(int64_t id, const std::string& password);

  // Changes the e-mail address (797 when another account has it) and/or the accepted terms version.
  Result<Account> update(int64_t id, const std::optional<std::string>& email,
                         std::optional<int64_t> tosVersion);

  // Marks the account with this confirmation token as verified and forgets the token.
  std::optional<Account> verifyWithToken(const std::string& token);

 private:
  Database& db_;
};

}  // namespace devserver
