#include "Classes/service/KLMivlakListAssetsTransaction.h"

#include <cctype>

#include "Classes/service/KLMivlakRecordReading.h"
#include "Classes/service/KLMivlakSession.h"

namespace {

// Every byte but the unreserved characters of a URL as %XX.
std::string percentEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  return escaped;
}

}  // namespace

KLMivlakListAssetsTransaction::KLMivlakListAssetsTransaction(std::string accountID,
                                                             std::shared_ptr<KLMivlakSession> andSession,
                                                             std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)), _accountID(std::move(accountID)) {}

std::unique_ptr<KLMivlakRequest> KLMivlakListAssetsTransaction::createRequest() {
  int32_t pageNumber = _fetchAllAssets ? _pageNumber : 0;
  int32_t pageSize = _fetchAllAssets ? _pageSize : 1;
  std::string path = "accounts/" + _accountID + "/assets.xml?page_number=" + std::to_string(pageNumber) +
                     "&page_size=" + std::to_string(pageSize);
  if (!_returnAllProperties) path += "&include=" + percentEscaped("asset[id]") + "&exclude=thumbnail";
  return KLMivlakRequest::withPartialURL(path, *session());
}

void KLMivlakListAssetsTransaction::processResponse(const KLMivlakResponse& response) {
  for (KLDocumentObject node : response.objectAtPath("results/assets/@children")) {
    auto asset = KLMivlakRecordReading::assetFromNode(node, _accountID);
    if (!_firstImageAssetID && asset->assetID) _firstImageAssetID = asset->assetID;
    _assets.push_back(std::move(asset));
  }
  _totalCount = response.intAtPath("results/assets#total_count");
}
