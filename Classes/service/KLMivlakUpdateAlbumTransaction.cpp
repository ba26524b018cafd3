#include "Classes/service/KLMivlakUpdateAlbumTransaction.h"

#include "Classes/service/KLMivlakFormText.h"
#include "Classes/service/KLMivlakSession.h"

KLMivlakUpdateAlbumTransaction::KLMivlakUpdateAlbumTransaction(std::string accountID, std::string albumID,
                                                               std::shared_ptr<KLMivlakSession> andSession,
                                                               std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)),
      _accountID(std::move(accountID)),
      _albumID(std::move(albumID)) {}

std::unique_ptr<KLMivlakRequest> KLMivlakUpdateAlbumTransaction::createRequest() {
  if (_accountID.empty() || _albumID.empty()) return nullptr;
  for (const std::string* value : {&_accountID, &_albumID})
    if (!KLMivlakFormValueIsSafe(*value)) return nullptr;
  if (_thumbnailAssetID && !KLMivlakFormValueIsSafe(*_thumbnailAssetID)) return nullptr;
  auto request = KLMivlakRequest::withPartialURL(
      "accounts/" + _accountID + "/albums/" + _albumID + "/update.xml", *session());
  request->makeIntoPOST();
  request->appendPOSTField("account_id", _accountID);
  request->appendPOSTField("album_id", _albumID);
  if (_thumbnailAssetID) {
    request->appendPOSTField("thumb_asset_id", *_thumbnailAssetID);
    request->appendPOSTField("asset_ids", *_thumbnailAssetID);
  }
  return request;
}
