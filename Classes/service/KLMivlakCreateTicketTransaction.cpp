/*
 * Sends the sign-in post and pulls four text values out of the ticket element of the answer. Each
 * value is read on its own, so a caller must check every one it needs before using it.
 */
#include "Classes/service/KLMivlakCreateTicketTransaction.h"

#include "Classes/service/KLMivlakSession.h"

namespace {

std::optional<std::string> textAt(const KLMivlakResponse& response, std::string_view path) {
  // An empty value is as good as none: signing in with an empty ticket or account id would fail later.
  auto text = response.objectAtPath(path).string();
  // Both a missing element and an element with empty text come back as nullopt.
  if (!text || text->empty()) return std::nullopt;
  return std::string(*text);
}

}  // namespace

KLMivlakCreateTicketTransaction::KLMivlakCreateTicketTransaction(std::string email, std::string password,
                                                                 std::shared_ptr<KLMivlakSession> andSession,
                                                                 std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)),
      userID_(std::move(email)),
      password_(std::move(password)) {}

std::unique_ptr<KLMivlakRequest> KLMivlakCreateTicketTransaction::createRequest() {
  // The parts name the resource "tickets" and the action "create" with the "xml" format, which
  // gives the path tickets/create.xml.
  auto request = KLMivlakRequest::withObjectName("tickets", "create", *session(), "xml");
  request->makeIntoPOST();
  // userID_ holds the e-mail address given to the constructor.
  request->appendPOSTField("email", userID_);
  request->appendPOSTField("password", password_);
  return request;
}

void KLMivlakCreateTicketTransaction::processResponse(const KLMivlakResponse& response) {
  // Each field is replaced on every answer. An answer that has a ticket but no account id leaves
  // accountID_ as nullopt while ticket_ is set.
  accountID_ = textAt(response, "results/ticket/account_id/@contents");
  ticket_ = textAt(response, "results/ticket/auth_ticket/@contents");
  ticketNonce_ = textAt(response, "results/ticket/auth_ticket_nonce/@contents");
  schemaVersion_ = textAt(response, "results/ticket/schema_version/@contents");
}
