#pragma once

// The current terms-of-use version: GET misc/terms_version.xml (no version segment). Its answer's
// root is tos, not results, so the call never counts as success(); read tosVersion() regardless
// (0 when the answer held none).

#include <cstdint>

#include "Classes/service/KLMivlakTransaction.h"

class KLMivlakGetTOSVersionTransaction : public KLMivlakTransaction {
 public:
  using KLMivlakTransaction::KLMivlakTransaction;

  int32_t tosVersion() const { return tosVersion_; }

  std::unique_ptr<KLMivlakRequest> createRequest() override;
  void processResponse(const KLMivlakResponse& response) override;

 private:
  int32_t tosVersion_ = 0;
};
