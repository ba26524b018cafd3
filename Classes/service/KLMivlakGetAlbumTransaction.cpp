#include "Classes/service/KLMivlakGetAlbumTransaction.h"

#include "Classes/service/KLMivlakRecordReading.h"
#include "Classes/service/KLMivlakSession.h"
#include "Platform/base/Assert.h"

KLMivlakGetAlbumTransaction::KLMivlakGetAlbumTransaction(std::string accountID, std::string albumID,
                                                         std::shared_ptr<KLMivlakSession> andSession,
                                                         std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakGetAlbumTransaction(std::make_shared<KLAlbum>(), std::move(andSession), std::move(xmlParser)) {
  _album->accountID = std::move(accountID);
  _album->albumID = std::move(albumID);
}

KLMivlakGetAlbumTransaction::KLMivlakGetAlbumTransaction(std::shared_ptr<KLAlbum> album,
                                                         std::shared_ptr<KLMivlakSession> andSession,
                                                         std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)), _album(std::move(album)) {
  KL_ASSERT(_album);
}

std::unique_ptr<KLMivlakRequest> KLMivlakGetAlbumTransaction::createRequest() {
  if (!_album->accountID || !_album->albumID) return nullptr;
  std::string path = "accounts/" + *_album->accountID + "/albums/" + *_album->albumID + ".xml?";
  if (_returnType == ReturnAssets)
    path += "return_assets=true&";
  else if (_returnType == ReturnAssetIDs)
    path += "return=asset_ids&";
  path += "page_number=" + std::to_string(_pageNumber) + "&page_size=" + std::to_string(_pageSize);
  return KLMivlakRequest::withPartialURL(path, *session());
}

void KLMivlakGetAlbumTransaction::processResponse(const KLMivlakResponse& response) {
  for (KLDocumentObject node : response.objectAtPath("results/album/assets/@children"))
    _assets.push_back(KLMivlakRecordReading::assetFromNode(node, _album->accountID));
  _totalCount = response.intAtPath("results/album/assets#total_count");
  // The album is shared with the screens and caches: an error answer must not blank it.
  if (!response.isStatusOK()) return;
  KLMivlakRecordReading::readAlbumFields(response.objectAtPath("results/album"), *_album);
}
