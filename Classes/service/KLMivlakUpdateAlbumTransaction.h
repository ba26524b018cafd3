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

  const std::string& accountID() const { return accountID_; }
  const std::string& albumID() const { return albumID_; }
  const std::optional<std::string>& thumbnailAssetID() const { return thumbnailAssetID_; }
  void setThumbnailAssetID(std::optional<std::string> assetID) { thumbnailAssetID_ = std::move(assetID); }

  std::unique_ptr<KLMivlakRequest> createRequest() override;

 private:
  std::string accountID_;
  std::string albumID_;
  std::optional<std::string> thumbnailAssetID_;
};
