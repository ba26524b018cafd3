#pragma once

// The photo upload: a form post to accounts/ID/assets/create.xml of the account, the client's origin
// and device, the content type, the destination album when one is set, the caption, tags and
// coordinates found in the metadata, and the JPEG bytes as the file part "file_data". Reads the new
// photo's id from the answer.
//
// A metadata value or album id that holds the form's boundary would break the form: such a call is
// not made and fails (see KLMivlakFormText.h).
//
// An idempotency key, when set, goes with the call as the header Idempotency-Key (never as a form field:
// the form stays as it is). A service that honours it answers a key it has seen with the photo that key
// created, so the call can be retried after a lost answer without storing the photo twice; a service
// that ignores it stores every call. A key must be 1 to 255 visible ASCII characters, else the call is
// not made and fails.

#include <memory>
#include <optional>
#include <string>

#include "Classes/service/KLImageMetadata.h"
#include "Classes/service/KLMivlakTransaction.h"
#include "Classes/store/KLAlbum.h"
#include "Platform/base/Value.h"

inline constexpr const char* KLMivlakIdempotencyKeyHeader = "Idempotency-Key";

class KLMivlakCreateAssetTransaction : public KLMivlakTransaction {
 public:
  KLMivlakCreateAssetTransaction(std::string accountID, base::Data imageData, KLImageMetadata metadata,
                                 std::string fileName, std::shared_ptr<KLMivlakSession> andSession,
                                 std::shared_ptr<KLXmlParser> xmlParser);

  const std::string& accountID() const { return accountID_; }
  const base::Data& imageData() const { return imageData_; }
  const KLImageMetadata& metadata() const { return metadata_; }
  const std::string& fileName() const { return fileName_; }
  // The album the photo goes into; none leaves it outside every album.
  const std::shared_ptr<KLAlbum>& album() const { return album_; }
  void setAlbum(std::shared_ptr<KLAlbum> album) { album_ = std::move(album); }
  // The same key on every attempt of one photo; empty sends none.
  const std::string& idempotencyKey() const { return idempotencyKey_; }
  void setIdempotencyKey(std::string key) { idempotencyKey_ = std::move(key); }

  // The new photo's id, once the call succeeded.
  const std::optional<std::string>& assetID() const { return assetID_; }

  std::unique_ptr<KLMivlakRequest> createRequest() override;
  void processResponse(const KLMivlakResponse& response) override;

 private:
  std::string accountID_;
  base::Data imageData_;
  KLImageMetadata metadata_;
  std::string fileName_;
  std::shared_ptr<KLAlbum> album_;
  std::string idempotencyKey_;
  std::optional<std::string> assetID_;
};
