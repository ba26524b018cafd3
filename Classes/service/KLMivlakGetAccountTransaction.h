#pragma once

// The account fetch: GET accounts/ID.xml, read into the shared account (personal domain, first and
// last name, terms-of-use version). After an error answer those fields are emptied; after a
// transport failure the account is left as it was.

#include <memory>

#include "Classes/service/KLMivlakTransaction.h"
#include "Classes/store/KLAccount.h"

class KLMivlakGetAccountTransaction : public KLMivlakTransaction {
 public:
  KLMivlakGetAccountTransaction(std::shared_ptr<KLAccount> account,
                                std::shared_ptr<KLMivlakSession> andSession,
                                std::shared_ptr<KLXmlParser> xmlParser);

  const std::shared_ptr<KLAccount>& account() const { return account_; }

  std::unique_ptr<KLMivlakRequest> createRequest() override;
  void processResponse(const KLMivlakResponse& response) override;

 private:
  std::shared_ptr<KLAccount> account_;
};
