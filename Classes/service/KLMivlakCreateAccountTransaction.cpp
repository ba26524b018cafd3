/*
 * Builds the signed sign-up post. fields() is the single table of the seven form fields.
 * createRequest() signs that table's text with the account-creation secret, then posts the same
 * table, so what is sent and what is signed cannot differ. The developer id and the signature go
 * out as the X-Dev-Id and X-Api-Sig parameters.
 */
#include "Classes/service/KLMivlakCreateAccountTransaction.h"

#include "Classes/service/KLMivlakSession.h"

KLMivlakCreateAccountTransaction::KLMivlakCreateAccountTransaction(
    std::string firstName, std::string lastName, std::string email, std::string password,
    std::string personalDomain, bool emailOK, std::shared_ptr<KLMivlakSession> andSession,
    std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)),
      firstName_(std::move(firstName)),
      lastName_(std::move(lastName)),
      email_(std::move(email)),
      password_(std::move(password)),
      personalDomain_(std::move(personalDomain)),
      emailOK_(emailOK) {}

// The origin field joins the client name and KLMivlakApplicationVersion with a comma, and emailOK_
// is sent as the text "true" or "false".
KLMivlakSignature::Fields KLMivlakCreateAccountTransaction::fields() const {
  return {{"first_name", firstName_},
          {"last_name", lastName_},
          {"email", email_},
          {"email_ok", emailOK_ ? "true" : "false"},
          {"password", password_},
          {"personal_domain", personalDomain_},
          {"origin", std::string("Gliffo-Mobile,") + KLMivlakApplicationVersion}};
}

std::unique_ptr<KLMivlakRequest> KLMivlakCreateAccountTransaction::createRequest() {
  // The table is built once and used for both the signature and the form, so a field added in
  // fields() is always both signed and sent.
  KLMivlakSignature::Fields table = fields();
  std::string signature = KLMivlakSignature::signature(KLMivlakSignature::signatureText(table),
                                                       KLMivlakCreateAccountSharedSecret);
  auto request = KLMivlakRequest::withPartialURL("accounts/create.xml", *session());
  request->makeIntoPOST();
  for (const auto& [name, value] : table) request->appendPOSTField(name, value);
  // setParameter takes the value first and the parameter name second.
  request->setParameter(KLMivlakDeveloperID, "X-Dev-Id");
  request->setParameter(signature, "X-Api-Sig");
  return request;
}
