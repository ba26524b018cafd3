/*
 * Issues sign-in tickets and checks them, storing only the SHA-256 digest of each ticket next to
 * its nonce. Expiry is the issue time plus the lifetime given at construction.
 */
#include "tools/devserver/TicketStore.h"

#include <ctime>

#include "tools/devserver/Crypto.h"

namespace devserver {

IssuedTicket TicketStore::issue(int64_t accountID) {
  IssuedTicket issued{crypto::randomHex(32), crypto::randomHex(16)};
  int64_t now = std::time(nullptr);
  auto guard = db_.lock();
  // Expired rows are purged each time a ticket is issued; check never deletes anything.
  db_.prepare("DELETE FROM tickets WHERE expires_at <= ?1").bind(1, now).run();
  db_.prepare(
         "INSERT INTO tickets (ticket_hash, nonce, account_id, created_at, expires_at) VALUES (?1, ?2, ?3, "
         "?4, ?5)")
      .bind(1, crypto::sha256Hex(issued.ticket))
      .bind(2, issued.nonce)
      .bind(3, accountID)
      .bind(4, now)
      .bind(5, now + lifetime_)
      .run();
  return issued;
}

Result<int64_t> TicketStore::check(const std::string& ticket, const std::string& nonce) {
  auto guard = db_.lock();
  Statement query = db_.prepare("SELECT nonce, account_id, expires_at FROM tickets WHERE ticket_hash = ?1");
  if (!query.bind(1, crypto::sha256Hex(ticket)).step()) return ApiError::ticketInvalid();
  // A wrong nonce gives the same invalid error as an unknown ticket, so the answer does not show
  // that the ticket exists.
  if (!crypto::constantTimeEquals(query.text(0), nonce)) return ApiError::ticketInvalid();
  // A ticket counts as expired from the second of expires_at itself, the same boundary the purge
  // uses.
  if (query.integer(2) <= static_cast<int64_t>(std::time(nullptr))) return ApiError::ticketExpired();
  return query.integer(1);
}

}  // namespace devserver
