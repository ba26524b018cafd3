/*
 * Fetches an account's details and writes them into the shared KLAccount that screens also hold.
 */
#include "Classes/service/KLMivlakGetAccountTransaction.h"

#include "Classes/service/KLMivlakSession.h"
#include "Platform/base/Assert.h"

KLMivlakGetAccountTransaction::KLMivlakGetAccountTransaction(std::shared_ptr<KLAccount> account,
                                                             std::shared_ptr<KLMivlakSession> andSession,
                                                             std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)), account_(std::move(account)) {
  // Both createRequest() and processResponse() dereference account_ without a check.
  KL_ASSERT(account_);
}

std::unique_ptr<KLMivlakRequest> KLMivlakGetAccountTransaction::createRequest() {
  // An account with no id yet gives no request, so the call is not made.
  if (!account_->accountID) return nullptr;
  return KLMivlakRequest::withPartialURL("accounts/" + *account_->accountID + ".xml", *session());
}

void KLMivlakGetAccountTransaction::processResponse(const KLMivlakResponse& response) {
  // Each field is assigned whatever the answer holds, so an answer lacking the element clears it.
  // tosVersion takes the int reader's value when the element is absent.
  account_->personalDomain = response.stringAtPath("results/account/personal_domain/@contents");
  account_->firstName = response.stringAtPath("results/account/first_name/@contents");
  account_->lastName = response.stringAtPath("results/account/last_name/@contents");
  account_->tosVersion = response.intAtPath("results/account/tos_version/@contents");
}
