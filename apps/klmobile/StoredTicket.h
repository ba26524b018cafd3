#pragma once

// The session's sign-in ticket kept between commands, the way command-line tools keep tokens: one
// item of the key store beside the password (never a file others can read, never printed), for the
// user name and server it was issued for. A command reuses it instead of signing in (four calls and
// the service's password check) until the service refuses it or it is older than
// kStoredTicketMaximumAge; then it signs in once with the stored password, as before.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "Platform/base/KeyStore.h"

namespace klmobile {

inline constexpr std::chrono::hours kStoredTicketMaximumAge{24 * 7};

struct StoredTicket {
  std::string username;
  std::string server;  // the apiServer it was issued by: a ticket never goes to another server
  std::string accountID;
  std::string ticket;
  std::string nonce;
  int64_t issuedAt = 0;  // seconds since 1970
};

// The stored ticket when it was issued to username by server and is young enough at now; nullopt
// otherwise (no ticket, another user or server, too old, unreadable).
std::optional<StoredTicket> storedTicketFor(const std::string& username, const std::string& server,
                                            int64_t now, base::KeyStore& keyStore = base::KeyStore::shared());
// Replaces the stored ticket. A ticket whose fields cannot be stored (a line break in one) is not.
void storeTicket(const StoredTicket& ticket, base::KeyStore& keyStore = base::KeyStore::shared());
// Forgets the stored ticket (signing out does, and a refused ticket is).
void dropStoredTicket(base::KeyStore& keyStore = base::KeyStore::shared());

// Seconds since 1970, now.
int64_t secondsNow();

}  // namespace klmobile
