#include "Classes/service/KLMivlakGetVersionTransaction.h"

#include "Classes/service/KLMivlakSession.h"

std::unique_ptr<KLMivlakRequest> KLMivlakGetVersionTransaction::createRequest() {
  return KLMivlakRequest::withPartialURL("version.xml", *session());
}

void KLMivlakGetVersionTransaction::processResponse(const KLMivlakResponse& response) {
  version_ = response.stringAtPath("results/version/@contents");
  latestVersion_ = response.stringAtPath("results/latest_version/@contents");
}
