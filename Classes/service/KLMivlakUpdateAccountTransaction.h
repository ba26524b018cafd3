#pragma once

// The account update: a form post to accounts/ID/update.xml of the account's e-mail address,
// password and terms-of-use version (the sign-in sequence uses it when the user accepts newer
// terms). Reads nothing from the answer.

#include <memory>

#include "Classes/service/KLMivlakTransaction.h"
#include "Classes/store/KLAccount.h"

class KLMivlakUpdateAccountTransaction : public KLMivlakTransaction {
 public:
  KLMivlakUpdateAccountTransaction(std::shared_ptr<KLAccount> account,
                                   std::shared_ptr<KLMivlakSession> andSession,
                                   std::shared_ptr<KLXmlParser> xmlParser);

  const std::shared_ptr<KLAccount>& account() const { return account_; }

  std::unique_ptr<KLMivlakRequest> createRequest() override;

 private:
  std::shared_ptr<KLAccount> account_;
};
