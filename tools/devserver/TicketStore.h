#pragma once

// Sign-in tickets: a random ticket and a random nonce per sign-in, both sent back by the client with
// every call that needs them. Only the ticket's digest is stored.

#include <cstdint>
#include <string>

#include "tools/devserver/Database.h"
#include "tools/devserver/Reply.h"

namespace devserver {

struct IssuedTicket {
  std::string ticket;
  std::string nonce;
};

class TicketStore {
 public:
  TicketStore(Database& database, int64_t lifetimeSeconds) : db_(database), lifetime_(lifetimeSeconds) {}

  IssuedTicket issue(int64_t accountID);
  // The account id the ticket belongs to; "invalid" (111) for an unknown ticket or a nonce that does not
  // belong to it, "expired" (112) for one past its lifetime.
  Result<int64_t> check(const std::string& ticket, const std::string& nonce);

 private:
  Database& db_;
  int64_t lifetime_;
};

}  // namespace devserver
