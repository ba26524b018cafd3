/*
 * Fetches the account's public profile and writes four of its fields into the shared KLAccount in
 * place.
 */
#include "Classes/service/KLMivlakGetProfileTransaction.h"

#include "Classes/service/KLMivlakSession.h"
#include "Platform/base/Assert.h"

KLMivlakGetProfileTransaction::KLMivlakGetProfileTransaction(std::shared_ptr<KLAccount> account,
                                                             std::shared_ptr<KLMivlakSession> andSession,
                                                             std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)), account_(std::move(account)) {
  // Both createRequest() and processResponse() use account_ without a null check.
  KL_ASSERT(account_);
}

std::unique_ptr<KLMivlakRequest> KLMivlakGetProfileTransaction::createRequest() {
  // An account without an id yet gives no request.
  if (!account_->accountID) return nullptr;
  return KLMivlakRequest::withPartialURL("accounts/" + *account_->accountID + "/profiles/quilcraft.xml",
                                         *session());
}

void KLMivlakGetProfileTransaction::processResponse(const KLMivlakResponse& response) {
  // The fields are read under results/account and each is overwritten, so an element missing from
  // the answer clears that field.
  account_->personalDomain = response.stringAtPath("results/account/personal_domain/@contents");
  account_->portraitAssetID = response.stringAtPath("results/account/portrait_id/@contents");
  account_->location = response.stringAtPath("results/account/location/@contents");
  account_->tagline = response.stringAtPath("results/account/tagline/@contents");
}
