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

  const std::string& email() const { return _userID; }
  const std::string& password() const { return _password; }

  // From the answer, untrimmed; nullopt when absent.
  const std::optional<std::string>& schemaVersion() const { return _schemaVersion; }
  const std::optional<std::string>& ticketNonce() const { return _ticketNonce; }
  const std::optional<std::string>& ticket() const { return _ticket; }
  const std::optional<std::string>& accountID() const { return _accountID; }

  std::unique_ptr<KLMivlakRequest> createRequest() override;
  void processResponse(const KLMivlakResponse& response) override;
  bool shouldReportAPIError() const override { return false; }

 private:
  std::string _userID;
  std::string _password;
  std::optional<std::string> _schemaVersion;
  std::optional<std::string> _ticketNonce;
  std::optional<std::string> _ticket;
  std::optional<std::string> _accountID;
};
