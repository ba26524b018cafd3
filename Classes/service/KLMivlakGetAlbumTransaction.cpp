/*
 * Reads one page of an album. The album is either created from ids or shared with the caller. The
 * page's assets are appended to assets_, while the album's own fields change only on an OK answer
 * that holds an album element.
 */
#include "Classes/service/KLMivlakGetAlbumTransaction.h"

#include "Classes/service/KLMivlakRecordReading.h"
#include "Classes/service/KLMivlakSession.h"
#include "Platform/base/Assert.h"

// Delegates to the shared-album constructor with a fresh album, then fills in the two ids.
KLMivlakGetAlbumTransaction::KLMivlakGetAlbumTransaction(std::string accountID, std::string albumID,
                                                         std::shared_ptr<KLMivlakSession> andSession,
                                                         std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakGetAlbumTransaction(std::make_shared<KLAlbum>(), std::move(andSession), std::move(xmlParser)) {
  album_->accountID = std::move(accountID);
  album_->albumID = std::move(albumID);
}

KLMivlakGetAlbumTransaction::KLMivlakGetAlbumTransaction(std::shared_ptr<KLAlbum> album,
                                                         std::shared_ptr<KLMivlakSession> andSession,
                                                         std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)), album_(std::move(album)) {
  KL_ASSERT(album_);
}

std::unique_ptr<KLMivlakRequest> KLMivlakGetAlbumTransaction::createRequest() {
  // Both ids are needed for the path; without them no request is made.
  if (!album_->accountID || !album_->albumID) return nullptr;
  // Every optional parameter ends in '&', so the page parameters always follow cleanly. For
  // example, Assets, page 2, size 50 gives
  // accounts/A/albums/B.xml?return_assets=true&page_number=2&page_size=50.
  std::string path = "accounts/" + *album_->accountID + "/albums/" + *album_->albumID + ".xml?";
  if (returnType_ == ReturnType::Assets)
    path += "return_assets=true&";
  else if (returnType_ == ReturnType::AssetIDs)
    path += "return=asset_ids&";
  path += "page_number=" + std::to_string(pageNumber_) + "&page_size=" + std::to_string(pageSize_);
  return KLMivlakRequest::withPartialURL(path, *session());
}

void KLMivlakGetAlbumTransaction::processResponse(const KLMivlakResponse& response) {
  // Assets are read before the status check below, and each one carries the album's account id.
  for (KLDocumentObject node : response.objectAtPath("results/album/assets/@children"))
    assets_.push_back(KLMivlakRecordReading::assetFromNode(node, album_->accountID));
  totalCount_ = response.intAtPath("results/album/assets#total_count");
  // The album is shared with the screens and caches: an error answer, or one without an album,
  // must not blank it.
  if (!response.isStatusOK() || !response.objectAtPath("results/album")) return;
  KLMivlakRecordReading::readAlbumFields(response.objectAtPath("results/album"), *album_);
}
