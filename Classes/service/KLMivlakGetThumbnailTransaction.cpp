/*
 * Downloads one rendition of an asset, with an optional If-Modified-Since date and an optional
 * byte range. A 304 answer only sets notModified_. Any other answer keeps its bytes, and their
 * Last-Modified value, only when the bytes are not empty and, when they start at the file's
 * beginning, look like JPEG. success() needs those kept bytes.
 */
#include "Classes/service/KLMivlakGetThumbnailTransaction.h"

#include "Classes/service/KLMivlakSession.h"
#include "Platform/base/Assert.h"
#include "Platform/gfx/Codecs.h"

namespace {

// The id is moved out of the optional; a missing id becomes an empty string.
std::string requiredID(std::optional<std::string>& id) { return id ? std::move(*id) : std::string(); }

}  // namespace

KLMivlakGetThumbnailTransaction::KLMivlakGetThumbnailTransaction(std::optional<std::string> accountID,
                                                                 std::optional<std::string> thumbnailAssetID,
                                                                 std::shared_ptr<KLMivlakSession> andSession,
                                                                 std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)) {
  // Both ids are required; the path below has no other source for them.
  KL_ASSERT(thumbnailAssetID != std::nullopt && accountID != std::nullopt);
  accountID_ = requiredID(accountID);
  thumbAssetID_ = requiredID(thumbnailAssetID);
}

std::optional<base::dates::SystemTime> KLMivlakGetThumbnailTransaction::lastModifiedDate() const {
  if (!lastModified_) return std::nullopt;
  // Returns nullopt when the answer carried no Last-Modified value.
  return base::dates::parseHTTPDate(*lastModified_);
}

bool KLMivlakGetThumbnailTransaction::success() const {
  // A transport-level success without kept image bytes does not count as success, which includes a
  // 304 answer.
  return KLMivlakTransaction::success() && imageData_.has_value();
}

std::unique_ptr<KLMivlakRequest> KLMivlakGetThumbnailTransaction::createRequest() {
  // Example: size 75 and format "jpg" give accounts/A/assets/T/renditions/75.jpg.
  auto request = KLMivlakRequest::withPartialURL("accounts/" + accountID_ + "/assets/" + thumbAssetID_ +
                                                     "/renditions/" + std::to_string(size_) + "." + format_,
                                                 *session());
  if (ifModifiedSince_) request->setParameter(*ifModifiedSince_, "If-Modified-Since");
  if (hasRange())
    request->replaceParameter(
        "bytes=" + std::to_string(startByteOffset_) + "-" + std::to_string(endByteOffset_), "Range");
  return request;
}

void KLMivlakGetThumbnailTransaction::processResponse(const KLMivlakResponse& response) {
  // On 304 the earlier image data and date are left as they were.
  if (response.statusCode() == 304) {
    notModified_ = true;
    return;
  }
  const std::optional<base::Data>& bytes = response.imageData();
  if (!bytes || bytes->empty()) return;
  bool fromFileStart = !hasRange() || startByteOffset_ == 0;
  // Only bytes that start at offset 0 hold the file header, so a range from the middle of the file
  // is kept without the JPEG check.
  if (fromFileStart && gfx::detectImageFileType(*bytes) != gfx::ImageFileType::Jpeg) return;
  imageData_ = *bytes;
  lastModified_ = response.lastModified();
}
