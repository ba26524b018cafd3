#include "Classes/service/KLMivlakGetThumbnailTransaction.h"

#include "Classes/service/KLMivlakSession.h"
#include "Platform/base/Assert.h"
#include "Platform/gfx/Codecs.h"

namespace {

std::string requiredID(std::optional<std::string>& id) { return id ? std::move(*id) : std::string(); }

}  // namespace

KLMivlakGetThumbnailTransaction::KLMivlakGetThumbnailTransaction(std::optional<std::string> accountID,
                                                                 std::optional<std::string> thumbnailAssetID,
                                                                 std::shared_ptr<KLMivlakSession> andSession,
                                                                 std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)) {
  KL_ASSERT(thumbnailAssetID != std::nullopt && accountID != std::nullopt);
  _accountID = requiredID(accountID);
  _thumbAssetID = requiredID(thumbnailAssetID);
}

std::optional<base::dates::SystemTime> KLMivlakGetThumbnailTransaction::lastModifiedDate() const {
  if (!_lastModified) return std::nullopt;
  return base::dates::parseHTTPDate(*_lastModified);
}

bool KLMivlakGetThumbnailTransaction::success() const {
  return KLMivlakTransaction::success() && _imageData.has_value();
}

std::unique_ptr<KLMivlakRequest> KLMivlakGetThumbnailTransaction::createRequest() {
  auto request = KLMivlakRequest::withPartialURL("accounts/" + _accountID + "/assets/" + _thumbAssetID +
                                                     "/renditions/" + std::to_string(_size) + "." + _format,
                                                 *session());
  if (_ifModifiedSince) request->setParameter(*_ifModifiedSince, "If-Modified-Since");
  if (hasRange())
    request->replaceParameter(
        "bytes=" + std::to_string(_startByteOffset) + "-" + std::to_string(_endByteOffset), "Range");
  return request;
}

void KLMivlakGetThumbnailTransaction::processResponse(const KLMivlakResponse& response) {
  if (response.statusCode() == 304) {
    _notModified = true;
    return;
  }
  const std::optional<base::Data>& bytes = response.imageData();
  if (!bytes || bytes->empty()) return;
  bool fromFileStart = !hasRange() || _startByteOffset == 0;
  if (fromFileStart && gfx::detectImageFileType(*bytes) != gfx::ImageFileType::Jpeg) return;
  _imageData = *bytes;
  _lastModified = response.lastModified();
}
