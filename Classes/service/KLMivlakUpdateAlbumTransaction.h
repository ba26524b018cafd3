#pragma once

// The album update: a form post to accounts/ID/albums/AID/update.xml of the account and album ids
// and, when a cover is given, that photo as the album's cover ("thumb_asset_id") and as a photo of
// the album ("asset_ids"). The upload queue makes the first photo of an empty album its cover this
// way. Reads nothing from the answer.

#include <memory>
#include <optional>
#include <string>

#include "Classes/service/KLMivlakTransaction.h"

class KLMivlakUpdateAlbumTransaction : public KLMivlakTransaction {
 public:
  KLMivlakUpdateAlbumTransaction(std::string accountID, std::string albumID,
                                 std::shared_ptr<KLMivlakSession> andSession,
                                 std::shared_ptr<KLXmlParser> xmlParser);

  const std::string& accountID() const { return _accountID; }
  const std::string& albumID() const { return _albumID; }
  const std::optional<std::string>& thumbnailAssetID() const { return _thumbnailAssetID; }
  void setThumbnailAssetID(std::optional<std::string> assetID) { _thumbnailAssetID = std::move(assetID); }

  std::unique_ptr<KLMivlakRequest> createRequest() override;

 private:
  std::string _accountID;
  std::string _albumID;
  std::optional<std::string> _thumbnailAssetID;
};
