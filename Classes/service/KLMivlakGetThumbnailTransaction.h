#pragma once

// A rendition of a photo: GET v1.0/accounts/ID/assets/AID/renditions/SIZE.FORMAT, the longer side
// SIZE pixels. With ifModifiedSince set (a Last-Modified string kept from an earlier answer) the
// service may answer 304: notModified() is then true and nothing else is read, and the call is not
// a success. With a byte range (start at 0 or more, below end) only those bytes are asked for.
//
// The call succeeds only with a picture: a JPEG answer whose bytes begin like a JPEG file (for a
// range that starts past byte 0, any bytes). Anything else, an error page or a body that is no
// picture, is a failed call with no image data.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Classes/service/KLMivlakTransaction.h"
#include "Platform/base/Dates.h"
#include "Platform/base/Value.h"

class KLMivlakGetThumbnailTransaction : public KLMivlakTransaction {
 public:
  // Both ids are required.
  KLMivlakGetThumbnailTransaction(std::optional<std::string> accountID,
                                  std::optional<std::string> thumbnailAssetID,
                                  std::shared_ptr<KLMivlakSession> andSession,
                                  std::shared_ptr<KLXmlParser> xmlParser);

  const std::string& accountID() const { return _accountID; }
  const std::string& assetID() const { return _thumbAssetID; }
  uint32_t size() const { return _size; }
  void setSize(uint32_t size) { _size = size; }
  const std::string& format() const { return _format; }
  void setFormat(std::string format) { _format = std::move(format); }
  const std::optional<std::string>& ifModifiedSince() const { return _ifModifiedSince; }
  void setIfModifiedSince(std::optional<std::string> lastModified) {
    _ifModifiedSince = std::move(lastModified);
  }
  int64_t startByteOffset() const { return _startByteOffset; }
  void setStartByteOffset(int64_t offset) { _startByteOffset = offset; }
  int64_t endByteOffset() const { return _endByteOffset; }
  void setEndByteOffset(int64_t offset) { _endByteOffset = offset; }

  const std::optional<base::Data>& imageData() const { return _imageData; }
  const std::optional<std::string>& lastModified() const { return _lastModified; }
  // The Last-Modified string read as an HTTP date; nullopt without one or when it is no date.
  std::optional<base::dates::SystemTime> lastModifiedDate() const;
  bool notModified() const { return _notModified; }

  bool success() const override;
  std::unique_ptr<KLMivlakRequest> createRequest() override;
  void processResponse(const KLMivlakResponse& response) override;

 private:
  bool hasRange() const { return _startByteOffset >= 0 && _startByteOffset < _endByteOffset; }

  std::string _accountID;
  std::string _thumbAssetID;
  uint32_t _size = 64;
  std::string _format = "jpg";
  std::optional<std::string> _ifModifiedSince;
  int64_t _startByteOffset = -1;
  int64_t _endByteOffset = -1;
  std::optional<base::Data> _imageData;
  std::optional<std::string> _lastModified;
  bool _notModified = false;
};
