#pragma once

// The photos of an account: GET v1.0/accounts/ID/assets.xml?page_number=N&page_size=S. Unless
// fetchAllAssets is set it asks for page 0 with page size 1, which tells the total number of photos
// and the first one. Without returnAllProperties it asks only for ids
// (include=asset%5Bid%5D&exclude=thumbnail). The assets of results/assets become KLAssets of the
// account, in document order.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/service/KLMivlakTransaction.h"
#include "Classes/store/KLAsset.h"

class KLMivlakListAssetsTransaction : public KLMivlakTransaction {
 public:
  KLMivlakListAssetsTransaction(std::string accountID, std::shared_ptr<KLMivlakSession> andSession,
                                std::shared_ptr<KLXmlParser> xmlParser);

  const std::string& accountID() const { return accountID_; }
  bool fetchAllAssets() const { return fetchAllAssets_; }
  void setFetchAllAssets(bool fetchAllAssets) { fetchAllAssets_ = fetchAllAssets; }
  int32_t pageNumber() const { return pageNumber_; }
  void setPageNumber(int32_t pageNumber) { pageNumber_ = pageNumber; }
  int32_t pageSize() const { return pageSize_; }
  void setPageSize(int32_t pageSize) { pageSize_ = pageSize; }
  bool returnAllProperties() const { return returnAllProperties_; }
  void setReturnAllProperties(bool returnAllProperties) { returnAllProperties_ = returnAllProperties; }

  const std::vector<std::shared_ptr<KLAsset>>& assets() const { return assets_; }
  int32_t totalCount() const { return totalCount_; }
  // The id of the first asset of the answer that has one.
  const std::optional<std::string>& firstImageAssetID() const { return firstImageAssetID_; }

  std::unique_ptr<KLMivlakRequest> createRequest() override;
  void processResponse(const KLMivlakResponse& response) override;

 private:
  std::string accountID_;
  bool fetchAllAssets_ = false;
  int32_t pageNumber_ = 0;
  int32_t pageSize_ = 100;
  bool returnAllProperties_ = true;
  std::vector<std::shared_ptr<KLAsset>> assets_;
  int32_t totalCount_ = 0;
  std::optional<std::string> firstImageAssetID_;
};
