/*
 * Checks a request's ticket headers through the service's ticket checker, then loads the account
 * the ticket belongs to. For per-account paths it also compares that account with the id written
 * in the path.
 */
#include "tools/devserver/Authentication.h"

#include <httplib.h>

#include <charconv>

#include "tools/devserver/Protocol.h"

namespace devserver {

Result<Account> requireTicket(Service& service, const httplib::Request& request) {
  if (!request.has_header(protocol::kTicketHeader) || !request.has_header(protocol::kTicketNonceHeader))
    return ApiError::ticketMissing();
  Result<int64_t> owner = service.tickets.check(request.get_header_value(protocol::kTicketHeader),
                                                request.get_header_value(protocol::kTicketNonceHeader));
  // Invalid and expired tickets are passed on with the checker's own error.
  if (!owner.ok()) return owner.error();
  std::optional<Account> account = service.accounts.findByID(owner.value());
  // A valid ticket whose account no longer exists is reported as invalid (111).
  if (!account) return ApiError::ticketInvalid();
  return *account;
}

std::optional<int64_t> parseAccountID(const std::string& text) {
  // Rejecting a leading zero excludes both "0" and forms like "007", so each id has only one
  // spelling.
  if (text.empty() || text[0] == '0') return std::nullopt;  // ids are written without leading zeros
  int64_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || id <= 0)
    return std::nullopt;
  return id;
}

Result<Account> requireTicketFor(Service& service, const httplib::Request& request,
                                 const std::string& accountID) {
  Result<Account> signedIn = requireTicket(service, request);
  if (!signedIn.ok()) return signedIn;
  std::optional<int64_t> id = parseAccountID(accountID);
  if (id && *id == signedIn.value().id) return signedIn;
  // A malformed id gets the same 120 as an unknown one; only an existing other account gets 113.
  if (!id || !service.accounts.findByID(*id)) return ApiError::accountNotFound();
  return ApiError::notYourAccount();
}

}  // namespace devserver
