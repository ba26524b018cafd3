#pragma once

// Sign-in: a form post of the e-mail address and password to tickets/create.xml. The answer's
// ticket, nonce and account id become the session's; errors are shown by the sign-in form, not
// through the session's delegate.

#include <optional>
#include <string>

#include "Classes/service/KLMivlakTransaction.h"

class KLMivlakCreateTicketTransaction : public KLMivlakTransaction {
 public:
  KLMivlakCreateTicketTransaction(std::string email, std::string password,
                                  std::shared_ptr<KLMivlakSession> andSession,
                                  std::shared_ptr<KLXmlParser> xmlParser);

  const std::string& email() const { return userID_; }
  const std::string& password() const { return password_; }

  // From the answer, untrimmed; nullopt when absent.
  const std::optional<std::string>& schemaVersion() const { return schemaVersion_; }
  const std::optional<std::string>& ticketNonce() const { return ticketNonce_; }
  const std::optional<std::string>& ticket() const { return ticket_; }
  const std::optional<std::string>& accountID() const { return accountID_; }

  std::unique_ptr<KLMivlakRequest> createRequest() override;
  void processResponse(const KLMivlakResponse& response) override;
  bool shouldReportAPIError() const override { return false; }

 private:
  std::string userID_;
  std::string password_;
  std::optional<std::string> schemaVersion_;
  std::optional<std::string> ticketNonce_;
  std::optional<std::string> ticket_;
  std::optional<std::string> accountID_;
};
