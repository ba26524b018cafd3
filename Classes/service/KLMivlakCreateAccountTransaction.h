#pragma once

// Account creation, the one signed call: a form post of seven fields to accounts/create.xml with
// the developer id (X-Dev-Id) and the signature of the fields (X-Api-Sig, see KLMivlakSignature.h).
// Reads nothing from the answer; its errors are shown by the sign-up form ("799": the personal URL
// name is taken), not through the session's delegate.

#include <string>

#include "Classes/service/KLMivlakSignature.h"
#include "Classes/service/KLMivlakTransaction.h"

class KLMivlakCreateAccountTransaction : public KLMivlakTransaction {
 public:
  KLMivlakCreateAccountTransaction(std::string firstName, std::string lastName, std::string email,
                                   std::string password, std::string personalDomain, bool emailOK,
                                   std::shared_ptr<KLMivlakSession> andSession,
                                   std::shared_ptr<KLXmlParser> xmlParser);

  // The fields in the order they are sent.
  KLMivlakSignature::Fields fields() const;

  std::unique_ptr<KLMivlakRequest> createRequest() override;
  bool shouldReportAPIError() const override { return false; }

 private:
  std::string firstName_;
  std::string lastName_;
  std::string email_;
  std::string password_;
  std::string personalDomain_;
  bool emailOK_;
};
