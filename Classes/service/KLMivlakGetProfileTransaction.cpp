#include "Classes/service/KLMivlakGetProfileTransaction.h"

#include "Classes/service/KLMivlakSession.h"
#include "Platform/base/Assert.h"

KLMivlakGetProfileTransaction::KLMivlakGetProfileTransaction(std::shared_ptr<KLAccount> account,
                                                             std::shared_ptr<KLMivlakSession> andSession,
                                                             std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)), _account(std::move(account)) {
  KL_ASSERT(_account);
}

std::unique_ptr<KLMivlakRequest> KLMivlakGetProfileTransaction::createRequest() {
  if (!_account->accountID) return nullptr;
  return KLMivlakRequest::withPartialURL("accounts/" + *_account->accountID + "/profiles/quilcraft.xml",
                                         *session());
}

void KLMivlakGetProfileTransaction::processResponse(const KLMivlakResponse& response) {
  _account->personalDomain = response.stringAtPath("results/account/personal_domain/@contents");
  _account->portraitAssetID = response.stringAtPath("results/account/portrait_id/@contents");
  _account->location = response.stringAtPath("results/account/location/@contents");
  _account->tagline = response.stringAtPath("results/account/tagline/@contents");
}
