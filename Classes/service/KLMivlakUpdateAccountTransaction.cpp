#include "Classes/service/KLMivlakUpdateAccountTransaction.h"

#include "Classes/service/KLMivlakSession.h"
#include "Platform/base/Assert.h"

KLMivlakUpdateAccountTransaction::KLMivlakUpdateAccountTransaction(
    std::shared_ptr<KLAccount> account, std::shared_ptr<KLMivlakSession> andSession,
    std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)), _account(std::move(account)) {
  KL_ASSERT(_account);
}

std::unique_ptr<KLMivlakRequest> KLMivlakUpdateAccountTransaction::createRequest() {
  if (!_account->accountID) return nullptr;
  auto request =
      KLMivlakRequest::withPartialURL("accounts/" + *_account->accountID + "/update.xml", *session());
  request->makeIntoPOST();
  // A value the account does not have is left out rather than sent empty.
  if (_account->email) request->appendPOSTField("email", *_account->email);
  if (_account->password) request->appendPOSTField("password", *_account->password);
  request->appendPOSTField("tos_version", std::to_string(_account->tosVersion));
  return request;
}
