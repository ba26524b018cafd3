#include "Classes/service/KLMivlakGetAccountTransaction.h"

#include "Classes/service/KLMivlakSession.h"
#include "Platform/base/Assert.h"

KLMivlakGetAccountTransaction::KLMivlakGetAccountTransaction(std::shared_ptr<KLAccount> account,
                                                             std::shared_ptr<KLMivlakSession> andSession,
                                                             std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)), _account(std::move(account)) {
  KL_ASSERT(_account);
}

std::unique_ptr<KLMivlakRequest> KLMivlakGetAccountTransaction::createRequest() {
  if (!_account->accountID) return nullptr;
  return KLMivlakRequest::withPartialURL("accounts/" + *_account->accountID + ".xml", *session());
}

void KLMivlakGetAccountTransaction::processResponse(const KLMivlakResponse& response) {
  _account->personalDomain = response.stringAtPath("results/account/personal_domain/@contents");
  _account->firstName = response.stringAtPath("results/account/first_name/@contents");
  _account->lastName = response.stringAtPath("results/account/last_name/@contents");
  _account->tosVersion = response.intAtPath("results/account/tos_version/@contents");
}
