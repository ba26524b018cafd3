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

  const std::string& accountID() const { return _accountID; }
  bool fetchAllAssets() const { return _fetchAllAssets; }
  void setFetchAllAssets(bool fetchAllAssets) { _fetchAllAssets = fetchAllAssets; }
  int32_t pageNumber() const { return _pageNumber; }
  void setPageNumber(int32_t pageNumber) { _pageNumber = pageNumber; }
  int32_t pageSize() const { return _pageSize; }
  void setPageSize(int32_t pageSize) { _pageSize = pageSize; }
  bool returnAllProperties() const { return _returnAllProperties; }
  void setReturnAllProperties(bool returnAllProperties) { _returnAllProperties = returnAllProperties; }

  const std::vector<std::shared_ptr<KLAsset>>& assets() const { return _assets; }
  int32_t totalCount() const { return _totalCount; }
  // The id of the first asset of the answer that has one.
  const std::optional<std::string>& firstImageAssetID() const { return _firstImageAssetID; }

  std::unique_ptr<KLMivlakRequest> createRequest() override;
  void processResponse(const KLMivlakResponse& response) override;

 private:
  std::string _accountID;
  bool _fetchAllAssets = false;
  int32_t _pageNumber = 0;
  int32_t _pageSize = 100;
  bool _returnAllProperties = true;
  std::vector<std::shared_ptr<KLAsset>> _assets;
  int32_t _totalCount = 0;
  std::optional<std::string> _firstImageAssetID;
};
