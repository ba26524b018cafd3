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
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)), accountID_(std::move(accountID)) {}

std::unique_ptr<KLMivlakRequest> KLMivlakListAssetsTransaction::createRequest() {
  int32_t pageNumber = fetchAllAssets_ ? pageNumber_ : 0;
  int32_t pageSize = fetchAllAssets_ ? pageSize_ : 1;
  std::string path = "accounts/" + accountID_ + "/assets.xml?page_number=" + std::to_string(pageNumber) +
                     "&page_size=" + std::to_string(pageSize);
  if (!returnAllProperties_) path += "&include=" + percentEscaped("asset[id]") + "&exclude=thumbnail";
  return KLMivlakRequest::withPartialURL(path, *session());
}

void KLMivlakListAssetsTransaction::processResponse(const KLMivlakResponse& response) {
  for (KLDocumentObject node : response.objectAtPath("results/assets/@children")) {
    auto asset = KLMivlakRecordReading::assetFromNode(node, accountID_);
    if (!firstImageAssetID_ && asset->assetID) firstImageAssetID_ = asset->assetID;
    assets_.push_back(std::move(asset));
  }
  totalCount_ = response.intAtPath("results/assets#total_count");
}
