#pragma once

// The photo upload: a form post to accounts/ID/assets/create.xml of the account, the client's origin
// and device, the content type, the destination album when one is set, the caption, tags and
// coordinates found in the metadata, and the JPEG bytes as the file part "file_data". Reads the new
// photo's id from the answer.
//
// A metadata value or album id that holds the form's boundary would break the form: such a call is
// not made and fails (see KLMivlakFormText.h).

#include <memory>
#include <optional>
#include <string>

#include "Classes/service/KLImageMetadata.h"
#include "Classes/service/KLMivlakTransaction.h"
#include "Classes/store/KLAlbum.h"
#include "Platform/base/Value.h"

class KLMivlakCreateAssetTransaction : public KLMivlakTransaction {
 public:
  KLMivlakCreateAssetTransaction(std::string accountID, base::Data imageData, KLImageMetadata metadata,
                                 std::string fileName, std::shared_ptr<KLMivlakSession> andSession,
                                 std::shared_ptr<KLXmlParser> xmlParser);

  const std::string& accountID() const { return _accountID; }
  const base::Data& imageData() const { return _imageData; }
  const KLImageMetadata& metadata() const { return _metadata; }
  const std::string& fileName() const { return _fileName; }
  // The album the photo goes into; none leaves it outside every album.
  const std::shared_ptr<KLAlbum>& album() const { return _album; }
  void setAlbum(std::shared_ptr<KLAlbum> album) { _album = std::move(album); }

  // The new photo's id, once the call succeeded.
  const std::optional<std::string>& assetID() const { return _assetID; }

  std::unique_ptr<KLMivlakRequest> createRequest() override;
  void processResponse(const KLMivlakResponse& response) override;

 private:
  std::string _accountID;
  base::Data _imageData;
  KLImageMetadata _metadata;
  std::string _fileName;
  std::shared_ptr<KLAlbum> _album;
  std::optional<std::string> _assetID;
};
