#pragma once

// The public profile of an account: GET accounts/ID/profiles/quilcraft.xml, read into the shared
// account (personal domain, portrait asset id, location, tagline).

#include <memory>

#include "Classes/service/KLMivlakTransaction.h"
#include "Classes/store/KLAccount.h"

class KLMivlakGetProfileTransaction : public KLMivlakTransaction {
 public:
  KLMivlakGetProfileTransaction(std::shared_ptr<KLAccount> account,
                                std::shared_ptr<KLMivlakSession> andSession,
                                std::shared_ptr<KLXmlParser> xmlParser);

  const std::shared_ptr<KLAccount>& account() const { return account_; }

  std::unique_ptr<KLMivlakRequest> createRequest() override;
  void processResponse(const KLMivlakResponse& response) override;

 private:
  std::shared_ptr<KLAccount> account_;
};
