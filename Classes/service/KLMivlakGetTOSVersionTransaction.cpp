/*
 * Asks for the current terms-of-use version and keeps the number the answer gives.
 */
#include "Classes/service/KLMivlakGetTOSVersionTransaction.h"

#include "Classes/service/KLMivlakSession.h"

std::unique_ptr<KLMivlakRequest> KLMivlakGetTOSVersionTransaction::createRequest() {
  // withURLString is used, so no API version segment is added to the path.
  return KLMivlakRequest::withURLString("misc/terms_version.xml", *session());
}

void KLMivlakGetTOSVersionTransaction::processResponse(const KLMivlakResponse& response) {
  // The answer's root is tos, so the path starts there rather than at results.
  tosVersion_ = response.intAtPath("tos/version/@contents");
}
