#include "Classes/service/KLMivlakCreateTicketTransaction.h"

#include "Classes/service/KLMivlakSession.h"

namespace {

std::optional<std::string> textAt(const KLMivlakResponse& response, std::string_view path) {
  auto text = response.objectAtPath(path).string();
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace

KLMivlakCreateTicketTransaction::KLMivlakCreateTicketTransaction(std::string email, std::string password,
                                                                 std::shared_ptr<KLMivlakSession> andSession,
                                                                 std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)),
      _userID(std::move(email)),
      _password(std::move(password)) {}

std::unique_ptr<KLMivlakRequest> KLMivlakCreateTicketTransaction::createRequest() {
  auto request = KLMivlakRequest::withObjectName("tickets", "create", *session(), "xml");
  request->makeIntoPOST();
  request->appendPOSTField("email", _userID);
  request->appendPOSTField("password", _password);
  return request;
}

void KLMivlakCreateTicketTransaction::processResponse(const KLMivlakResponse& response) {
  _accountID = textAt(response, "results/ticket/account_id/@contents");
  _ticket = textAt(response, "results/ticket/auth_ticket/@contents");
  _ticketNonce = textAt(response, "results/ticket/auth_ticket_nonce/@contents");
  _schemaVersion = textAt(response, "results/ticket/schema_version/@contents");
}
