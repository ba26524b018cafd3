/*
 * Builds the photo upload form. The form gets fixed fields, the album id, and whichever caption,
 * tag and coordinate entries the metadata holds. Every value is checked against the form boundary,
 * and a set idempotency key is checked against the header rules, before any request exists. Any
 * failed check returns nullptr instead of a request. processResponse() only records the new
 * photo's id.
 */
#include "Classes/service/KLMivlakCreateAssetTransaction.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Classes/service/KLDeviceDescription.h"
#include "Classes/service/KLMivlakFormText.h"
#include "Classes/service/KLMivlakSession.h"

namespace {

// A value that can go into the header line as it is.
bool isValidIdempotencyKey(const std::string& key) {
  // The range '!' to '~' is printable ASCII without the space. Control characters and bytes of
  // 0x80 and above fail whether char is signed or unsigned, so "abc-123" passes and "abc 123" does
  // not.
  return !key.empty() && key.size() <= 255 &&
         std::all_of(key.begin(), key.end(), [](char c) { return c >= '!' && c <= '~'; });
}

}  // namespace

KLMivlakCreateAssetTransaction::KLMivlakCreateAssetTransaction(std::string accountID, base::Data imageData,
                                                               KLImageMetadata metadata, std::string fileName,
                                                               std::shared_ptr<KLMivlakSession> andSession,
                                                               std::shared_ptr<KLXmlParser> xmlParser)
    : KLMivlakTransaction(std::move(andSession), std::move(xmlParser)),
      accountID_(std::move(accountID)),
      imageData_(std::move(imageData)),
      metadata_(std::move(metadata)),
      fileName_(std::move(fileName)) {}

std::unique_ptr<KLMivlakRequest> KLMivlakCreateAssetTransaction::createRequest() {
  // Without an account id neither the path nor the account_id field can be formed, so no request
  // is made.
  if (accountID_.empty()) return nullptr;
  const KLDeviceDescription& device = KLDeviceDescription::current();
  std::vector<std::pair<std::string, std::string>> fields = {
      {"account_id", accountID_},
      {"meta[origin]", std::string("Gliffo-Mobile,") + KLMivlakApplicationVersion},
      {"meta[phone_manufacturer]", device.model},
      {"meta[phone_os]", device.systemName + " " + device.systemVersion},
      {"content_type", "image/jpeg"},
  };
  if (album_) {
    // An album that has no id yet makes the call fail; the photo is not uploaded outside the album
    // the caller asked for.
    if (!album_->albumID) return nullptr;
    fields.emplace_back("add_to_albums", *album_->albumID);
  }
  // Maps metadata keys to form field names: the description goes out as meta[caption] and the tags
  // as meta[title]. The fields are appended in this array's order.
  const std::pair<const char*, const char*> optional[] = {
      {"meta[caption]", KLImageMetadataDescription},
      {"meta[title]", KLImageMetadataTags},
      {"meta[coordinate_latitude]", KLImageMetadataLatitude},
      {"meta[coordinate_longitude]", KLImageMetadataLongitude},
  };
  // A key missing from the metadata sends no field at all, not an empty one.
  for (const auto& [field, key] : optional)
    if (auto it = metadata_.find(key); it != metadata_.end()) fields.emplace_back(field, it->second);

  // Every field is checked, the account id and the device strings included, since any of them
  // could hold the boundary.
  for (const auto& [name, value] : fields)
    if (!KLMivlakFormValueIsSafe(value)) return nullptr;
  if (!idempotencyKey_.empty() && !isValidIdempotencyKey(idempotencyKey_)) return nullptr;
  auto request = KLMivlakRequest::withPartialURL("accounts/" + accountID_ + "/assets/create.xml", *session());
  request->makeIntoPOST();
  // replaceParameter sets the key once even if the request already carries that header.
  if (!idempotencyKey_.empty()) request->replaceParameter(idempotencyKey_, KLMivlakIdempotencyKeyHeader);
  for (const auto& [name, value] : fields) request->appendPOSTField(name, value);
  // The file name is sanitised for its quoted header, while the JPEG bytes go out unchanged.
  request->appendPOSTFile("file_data", imageData_, KLMivlakFormFileName(fileName_));
  return request;
}

void KLMivlakCreateAssetTransaction::processResponse(const KLMivlakResponse& response) {
  // The id is overwritten on each answer processed, so it reflects only the latest one.
  assetID_ = response.stringAtPath("results/asset#id");
}
