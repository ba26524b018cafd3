#pragma once

// The service's version: GET version.xml; results/version and results/latest_version.

#include <optional>
#include <string>

#include "Classes/service/KLMivlakTransaction.h"

class KLMivlakGetVersionTransaction : public KLMivlakTransaction {
 public:
  using KLMivlakTransaction::KLMivlakTransaction;

  const std::optional<std::string>& version() const { return version_; }
  const std::optional<std::string>& latestVersion() const { return latestVersion_; }

  std::unique_ptr<KLMivlakRequest> createRequest() override;
  void processResponse(const KLMivlakResponse& response) override;

 private:
  std::optional<std::string> version_;
  std::optional<std::string> latestVersion_;
};
