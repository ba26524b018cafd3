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

  const std::string& accountID() const { return accountID_; }
  const std::string& assetID() const { return thumbAssetID_; }
  uint32_t size() const { return size_; }
  void setSize(uint32_t size) { size_ = size; }
  const std::string& format() const { return format_; }
  void setFormat(std::string format) { format_ = std::move(format); }
  const std::optional<std::string>& ifModifiedSince() const { return ifModifiedSince_; }
  void setIfModifiedSince(std::optional<std::string> lastModified) {
    ifModifiedSince_ = std::move(lastModified);
  }
  int64_t startByteOffset() const { return startByteOffset_; }
  void setStartByteOffset(int64_t offset) { startByteOffset_ = offset; }
  int64_t endByteOffset() const { return endByteOffset_; }
  void setEndByteOffset(int64_t offset) { endByteOffset_ = offset; }

  const std::optional<base::Data>& imageData() const { return imageData_; }
  const std::optional<std::string>& lastModified() const { return lastModified_; }
  // The Last-Modified string read as an HTTP date; nullopt without one or when it is no date.
  std::optional<base::dates::SystemTime> lastModifiedDate() const;
  bool notModified() const { return notModified_; }

  bool success() const override;
  std::unique_ptr<KLMivlakRequest> createRequest() override;
  void processResponse(const KLMivlakResponse& response) override;

 private:
  bool hasRange() const { return startByteOffset_ >= 0 && startByteOffset_ < endByteOffset_; }

  std::string accountID_;
  std::string thumbAssetID_;
  uint32_t size_ = 64;
  std::string format_ = "jpg";
  std::optional<std::string> ifModifiedSince_;
  int64_t startByteOffset_ = -1;
  int64_t endByteOffset_ = -1;
  std::optional<base::Data> imageData_;
  std::optional<std::string> lastModified_;
  bool notModified_ = false;
};
