#include "Classes/service/KLMivlakUpdateAccountTransaction.h"

#include "Classes/service/KLMivlakSession.h"
#include "Platform/base/Assert.h"

KLMivlakUpdateAccountTransaction::KLMivlakUpdateAccountTransaction(
    std::shared_ptr<KLAccount> account, std::shared_ptr<KLMivlakSession> andSession,
    std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)), account_(std::move(account)) {
  KL_ASSERT(account_);
}

std::unique_ptr<KLMivlakRequest> KLMivlakUpdateAccountTransaction::createRequest() {
  if (!account_->accountID) return nullptr;
  auto request =
      KLMivlakRequest::withPartialURL("accounts/" + *account_->accountID + "/update.xml", *session());
  request->makeIntoPOST();
  // A value the account does not have is left out rather than sent empty.
  if (account_->email) request->appendPOSTField("email", *account_->email);
  if (account_->password) request->appendPOSTField("password", *account_->password);
  request->appendPOSTField("tos_version", std::to_string(account_->tosVersion));
  return request;
}
