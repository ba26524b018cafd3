#pragma once

// An album's page: GET v1.0/accounts/ID/albums/AID.xml with page_number and page_size, and with
//   return_assets=true        (ReturnType::Assets, the default) whole asset elements,
//   return=asset_ids          (ReturnType::AssetIDs) asset elements with only id and href,
//   neither                   (any other type, e.g. AlbumOnly) the album alone.
// The assets of results/album/assets become KLAssets of the album's account, in document order,
// with the album's total_count. An OK answer with an album element also updates the album's own
// fields in place (the album is shared with the caller); any other answer leaves the album as it was.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/service/KLMivlakTransaction.h"
#include "Classes/store/KLAlbum.h"
#include "Classes/store/KLAsset.h"

class KLMivlakGetAlbumTransaction : public KLMivlakTransaction {
 public:
  enum class ReturnType : int32_t { AlbumOnly = 0, AssetIDs = 1, Assets = 2 };

  // A new album with those ids.
  KLMivlakGetAlbumTransaction(std::string accountID, std::string albumID,
                              std::shared_ptr<KLMivlakSession> andSession,
                              std::shared_ptr<KLXmlParser> xmlParser);
  // The album to read and update; it needs its account id and album id.
  KLMivlakGetAlbumTransaction(std::shared_ptr<KLAlbum> album, std::shared_ptr<KLMivlakSession> andSession,
                              std::shared_ptr<KLXmlParser> xmlParser);

  const std::shared_ptr<KLAlbum>& album() const { return album_; }
  const std::optional<std::string>& accountID() const { return album_->accountID; }
  const std::optional<std::string>& albumID() const { return album_->albumID; }
  int32_t pageNumber() const { return pageNumber_; }
  void setPageNumber(int32_t pageNumber) { pageNumber_ = pageNumber; }
  int32_t pageSize() const { return pageSize_; }
  void setPageSize(int32_t pageSize) { pageSize_ = pageSize; }
  ReturnType returnType() const { return returnType_; }
  void setReturnType(ReturnType returnType) { returnType_ = returnType; }

  const std::vector<std::shared_ptr<KLAsset>>& assets() const { return assets_; }
  int32_t totalCount() const { return totalCount_; }

  std::unique_ptr<KLMivlakRequest> createRequest() override;
  void processResponse(const KLMivlakResponse& response) override;

 private:
  std::shared_ptr<KLAlbum> album_;
  int32_t pageNumber_ = 0;
  int32_t pageSize_ = 100;
  ReturnType returnType_ = ReturnType::Assets;
  std::vector<std::shared_ptr<KLAsset>> assets_;
  int32_t totalCount_ = 0;
};
