#pragma once

// The sign-in ticket of a call: headers X-Auth-Ticket and X-Auth-Ticket-Nonce, both required.

#include "tools/devserver/AccountStore.h"
#include "tools/devserver/Reply.h"
#include "tools/devserver/Service.h"

namespace devserver {

// The signed-in account; "ticket missing" (110) when either header is absent, "invalid" (111) or
// "expired" (112) otherwise.
Result<Account> requireTicket(Service& service, const httplib::Request& request);

// As requireTicket, and the ticket must belong to the account with the given id (from the path):
// "no such account" (120) when there is none, "not your account" (113) when it is another's.
Result<Account> requireTicketFor(Service& service, const httplib::Request& request,
                                 const std::string& accountID);

// The account id written in a path: a positive decimal number without leading zeros.
std::optional<int64_t> parseAccountID(const std::string& text);

}  // namespace devserver
