#include "Classes/service/KLMivlakUpdateAlbumTransaction.h"

#include "Classes/service/KLMivlakFormText.h"
#include "Classes/service/KLMivlakSession.h"

KLMivlakUpdateAlbumTransaction::KLMivlakUpdateAlbumTransaction(std::string accountID, std::string albumID,
                                                               std::shared_ptr<KLMivlakSession> andSession,
                                                               std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)),
      accountID_(std::move(accountID)),
      albumID_(std::move(albumID)) {}

std::unique_ptr<KLMivlakRequest> KLMivlakUpdateAlbumTransaction::createRequest() {
  if (accountID_.empty() || albumID_.empty()) return nullptr;
  for (const std::string* value : {&accountID_, &albumID_})
    if (!KLMivlakFormValueIsSafe(*value)) return nullptr;
  if (thumbnailAssetID_ && !KLMivlakFormValueIsSafe(*thumbnailAssetID_)) return nullptr;
  auto request = KLMivlakRequest::withPartialURL(
      "accounts/" + accountID_ + "/albums/" + albumID_ + "/update.xml", *session());
  request->makeIntoPOST();
  request->appendPOSTField("account_id", accountID_);
  request->appendPOSTField("album_id", albumID_);
  if (thumbnailAssetID_) {
    request->appendPOSTField("thumb_asset_id", *thumbnailAssetID_);
    request->appendPOSTField("asset_ids", *thumbnailAssetID_);
  }
  return request;
}
