#include "Classes/service/KLMivlakCreateAccountTransaction.h"

#include "Classes/service/KLMivlakSession.h"

KLMivlakCreateAccountTransaction::KLMivlakCreateAccountTransaction(
    std::string firstName, std::string lastName, std::string email, std::string password,
    std::string personalDomain, bool emailOK, std::shared_ptr<KLMivlakSession> andSession,
    std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)),
      _firstName(std::move(firstName)),
      _lastName(std::move(lastName)),
      _email(std::move(email)),
      _password(std::move(password)),
      _personalDomain(std::move(personalDomain)),
      _emailOK(emailOK) {}

KLMivlakSignature::Fields KLMivlakCreateAccountTransaction::fields() const {
  return {{"first_name", _firstName},
          {"last_name", _lastName},
          {"email", _email},
          {"email_ok", _emailOK ? "true" : "false"},
          {"password", _password},
          {"personal_domain", _personalDomain},
          {"origin", std::string("Gliffo-Mobile,") + KLMivlakApplicationVersion}};
}

std::unique_ptr<KLMivlakRequest> KLMivlakCreateAccountTransaction::createRequest() {
  KLMivlakSignature::Fields table = fields();
  std::string signature = KLMivlakSignature::signature(KLMivlakSignature::signatureText(table),
                                                       KLMivlakCreateAccountSharedSecret);
  auto request = KLMivlakRequest::withPartialURL("accounts/create.xml", *session());
  request->makeIntoPOST();
  for (const auto& [name, value] : table) request->appendPOSTField(name, value);
  request->setParameter(KLMivlakDeveloperID, "X-Dev-Id");
  request->setParameter(signature, "X-Api-Sig");
  return request;
}
