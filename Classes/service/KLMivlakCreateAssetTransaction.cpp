#include "Classes/service/KLMivlakCreateAssetTransaction.h"

#include <utility>
#include <vector>

#include "Classes/service/KLDeviceDescription.h"
#include "Classes/service/KLMivlakFormText.h"
#include "Classes/service/KLMivlakSession.h"

KLMivlakCreateAssetTransaction::KLMivlakCreateAssetTransaction(std::string accountID, base::Data imageData,
                                                               KLImageMetadata metadata, std::string fileName,
                                                               std::shared_ptr<KLMivlakSession> andSession,
                                                               std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)),
      _accountID(std::move(accountID)),
      _imageData(std::move(imageData)),
      _metadata(std::move(metadata)),
      _fileName(std::move(fileName)) {}

std::unique_ptr<KLMivlakRequest> KLMivlakCreateAssetTransaction::createRequest() {
  if (_accountID.empty()) return nullptr;
  const KLDeviceDescription& device = KLDeviceDescription::current();
  std::vector<std::pair<std::string, std::string>> fields = {
      {"account_id", _accountID},
      {"meta[origin]", std::string("Gliffo-Mobile,") + KLMivlakApplicationVersion},
      {"meta[phone_manufacturer]", device.model},
      {"meta[phone_os]", device.systemName + " " + device.systemVersion},
      {"content_type", "image/jpeg"},
  };
  if (_album) {
    if (!_album->albumID) return nullptr;
    fields.emplace_back("add_to_albums", *_album->albumID);
  }
  const std::pair<const char*, const char*> optional[] = {
      {"meta[caption]", KLImageMetadataDescription},
      {"meta[title]", KLImageMetadataTags},
      {"meta[coordinate_latitude]", KLImageMetadataLatitude},
      {"meta[coordinate_longitude]", KLImageMetadataLongitude},
  };
  for (const auto& [field, key] : optional)
    if (auto it = _metadata.find(key); it != _metadata.end()) fields.emplace_back(field, it->second);

  for (const auto& [name, value] : fields)
    if (!KLMivlakFormValueIsSafe(value)) return nullptr;
  auto request = KLMivlakRequest::withPartialURL("accounts/" + _accountID + "/assets/create.xml", *session());
  request->makeIntoPOST();
  for (const auto& [name, value] : fields) request->appendPOSTField(name, value);
  request->appendPOSTFile("file_data", _imageData, KLMivlakFormFileName(_fileName));
  return request;
}

void KLMivlakCreateAssetTransaction::processResponse(const KLMivlakResponse& response) {
  _assetID = response.stringAtPath("results/asset#id");
}
