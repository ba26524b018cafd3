#pragma once

// A user of the service: the signed-in account, or the owner of an album being shared. Accounts are
// shared (std::shared_ptr) and compared by identity.

#include <cstdint>
#include <optional>
#include <string>

class KLAccount {
 public:
  KLAccount() = default;
  explicit KLAccount(std::optional<std::string> accountID) : accountID(std::move(accountID)) {}

  std::optional<std::string> accountID;
  std::optional<std::string> firstName;
  std::optional<std::string> lastName;
  std::optional<std::string> personalDomain;  // the user's personal URL name
  std::optional<std::string> portraitAssetID;
  std::optional<std::string> location;
  std::optional<std::string> tagline;
  int32_t tosVersion = 0;  // the terms-of-use version the user accepted
  std::optional<std::string> email;
  std::optional<std::string> password;
};
