// POST /v1.0/tickets/create.xml: sign-in with the form fields email and password.
// Answers results/ticket with account_id, auth_ticket, auth_ticket_nonce and schema_version. Refuses a
// wrong e-mail or password (1001) before it says anything about the account; then an account whose
// address is not confirmed (1017) or that is not registered for this service (1018).

#include <httplib.h>

#include "tools/devserver/Form.h"
#include "tools/devserver/Protocol.h"
#include "tools/devserver/Validation.h"
#include "tools/devserver/handlers/Routes.h"

namespace devserver {

namespace {

Reply createTicket(Service& service, const ApiRequest& request) {
  Result<Form> form = Form::fromRequest(request.http);
  if (!form.ok()) return Reply::error(form.error());
  Result<std::string> email = form.value().requiredField("email");
  if (!email.ok()) return Reply::error(email.error());
  Result<std::string> password = form.value().requiredField("password");
  if (!password.ok()) return Reply::error(password.error());

  std::optional<Account> account =
      service.accounts.authenticate(validation::trimmed(email.value()), password.value());
  if (!account) return Reply::error(ApiError::wrongCredentials());
  if (!account->verified) return Reply::error(ApiError::accountNotVerified());
  if (!account->registered) return Reply::error(ApiError::accountNotRegistered());

  IssuedTicket issued = service.tickets.issue(account->id);
  return Reply::ok([&](XmlWriter& xml) {
    xml.open("ticket");
    xml.leaf("account_id", account->publicID());
    xml.leaf("auth_ticket", issued.ticket);
    xml.leaf("auth_ticket_nonce", issued.nonce);
    xml.leaf("schema_version", protocol::kSchemaVersion);
    xml.close();
  });
}

}  // namespace

void addTicketRoutes(Router& router, Service& service) {
  router.add("POST", R"(/v1\.0/tickets/create\.xml)", Caller::clientApplication,
             [&service](const ApiRequest& request) { return createTicket(service, request); });
}

}  // namespace devserver
