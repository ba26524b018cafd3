#include "Classes/upload/KLUploadRecord.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "Platform/base/Files.h"
#include "Platform/base/Localized.h"
#include "Platform/base/Paths.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/Uuid.h"
#include "Platform/gfx/Codecs.h"

namespace {

constexpr const char* kImageData = "imageData";
constexpr const char* kMetadata = "metadata";
constexpr const char* kDestination = "destination";
constexpr const char* kFileName = "fileName";
constexpr const char* kDate = "date";
constexpr const char* kUUID = "uuid";
constexpr const char* kAccountID = "accountID";
constexpr const char* kUsername = "username";
constexpr const char* kLastFailure = "lastFailure";

// An optional text field: absent is fine, anything but non-empty text is damage.
base::ErrorOr<std::optional<std::string>> optionalText(const base::Value& momento, const char* key) {
  const base::Value* value = momento.find(key);
  if (!value) return std::optional<std::string>();
  if (!value->string() || value->string()->empty())
    return base::Error(std::string("The upload record's \"") + key + "\" is not text.");
  return std::optional<std::string>(*value->string());
}

bool sameUsername(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

base::Error fieldError(const char* key, const char* problem) {
  return base::Error(std::string("The upload record's \"") + key + "\" " + problem + ".");
}

}  // namespace

bool KLUploadAccount::admits(const KLUploadAccount& signedIn) const {
  if (accountID && signedIn.accountID && *accountID != *signedIn.accountID) return false;
  if (username && signedIn.username && !sameUsername(*username, *signedIn.username)) return false;
  return true;
}

base::ErrorOr<KLUploadRecord> KLUploadRecord::recordWithImage(const gfx::Image& image,
                                                              KLImageMetadata metadata,
                                                              std::shared_ptr<const KLAlbum> destination,
                                                              float quality, base::dates::SystemTime date,
                                                              KLUploadAccount account) {
  std::optional<std::vector<uint8_t>> jpeg = gfx::encodeJpeg(image, quality);
  if (!jpeg || jpeg->empty()) return base::Error("The photo could not be encoded as JPEG.");
  KLUploadRecord record;
  record.imageData_ = std::make_shared<const base::Data>(std::move(*jpeg));
  record.metadata_ = std::move(metadata);
  record.destination_ = std::move(destination);
  record.fileName_ = imageName(date);
  record.date_ = base::dates::secondsSinceReferenceDate(date);
  record.uuid_ = base::makeUUIDString();
  record.account_ = std::move(account);
  return record;
}

base::ErrorOr<KLUploadRecord> KLUploadRecord::recordWithMomento(const base::Value& momento) {
  const base::Dictionary* fields = momento.dictionary();
  if (!fields) return base::Error("The upload record is not a dictionary.");
  KLUploadRecord record;

  const base::Value* imageData = momento.find(kImageData);
  if (!imageData || !imageData->data() || imageData->data()->empty())
    return fieldError(kImageData, "is missing or empty");
  record.imageData_ = std::make_shared<const base::Data>(*imageData->data());

  if (const base::Value* metadata = momento.find(kMetadata)) {
    if (!metadata->dictionary()) return fieldError(kMetadata, "is not a dictionary");
    for (const auto& [key, value] : *metadata->dictionary()) {
      if (!value.string()) return fieldError(kMetadata, "holds a value that is not text");
      record.metadata_[key] = *value.string();
    }
  }

  if (const base::Value* destination = momento.find(kDestination)) {
    if (!destination->dictionary()) return fieldError(kDestination, "is not a dictionary");
    auto album = std::make_shared<const KLAlbum>(*destination->dictionary());
    if (!album->albumID || album->albumID->empty()) return fieldError(kDestination, "names no album");
    record.destination_ = std::move(album);
  }

  const base::Value* fileName = momento.find(kFileName);
  if (!fileName || !fileName->string() || fileName->string()->empty())
    return fieldError(kFileName, "is missing or empty");
  record.fileName_ = *fileName->string();

  // A number; a date value is taken as well.
  const base::Value* date = momento.find(kDate);
  std::optional<double> seconds;
  if (date && date->date())
    seconds = date->date()->secondsSinceReferenceDate;
  else if (date && (date->real() || date->integer()))
    seconds = date->toDouble();
  if (!seconds || !std::isfinite(*seconds)) return fieldError(kDate, "is missing or not a number");
  record.date_ = *seconds;

  const base::Value* uuid = momento.find(kUUID);
  if (!uuid || !uuid->string() || !isUUID(*uuid->string()))
    return fieldError(kUUID, "is missing or not a UUID");
  record.uuid_ = *uuid->string();

  KL_TRY(record.account_.accountID, optionalText(momento, kAccountID));
  KL_TRY(record.account_.username, optionalText(momento, kUsername));
  KL_TRY(record.lastFailure_, optionalText(momento, kLastFailure));
  return record;
}

base::ErrorOr<KLUploadRecord> KLUploadRecord::recordWithFileBytes(std::span<const uint8_t> bytes) {
  std::optional<base::Value> momento = base::plist::parse(bytes);
  if (!momento) return base::Error("The upload record is not a property list.");
  return recordWithMomento(*momento);
}

base::ErrorOr<KLUploadRecord> KLUploadRecord::uploadAtPath(const std::string& path) {
  std::optional<std::vector<uint8_t>> bytes = base::files::read(path);
  if (!bytes)
    return base::Error("The upload record " + path + " cannot be read: " + std::strerror(errno) + ".");
  KL_TRY(KLUploadRecord record, recordWithFileBytes(*bytes));
  // The file is found, and deleted after the upload, by the UUID it holds: a file under another name
  // would never be deleted and would be uploaded again at every start.
  if (uuidOfPath(path) != record.uuid())
    return base::Error("The upload record " + path + " holds the record " + record.uuid() + ".");
  return record;
}

std::string KLUploadRecord::imageName(base::dates::SystemTime date) {
  return base::localized("Image") + " " + base::dates::formatLocalCompact(date) + ".jpg";
}

std::string KLUploadRecord::pathForUUID(const std::string& folder, const std::string& uuid) {
  return base::paths::join(folder, uuid + "." + KLUploadRecordExtension);
}

std::optional<std::string> KLUploadRecord::uuidOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string suffix = std::string(".") + KLUploadRecordExtension;
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  std::string uuid = name.substr(0, name.size() - suffix.size());
  if (!isUUID(uuid)) return std::nullopt;
  return uuid;
}

bool KLUploadRecord::isUUID(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

base::Dictionary KLUploadRecord::momento() const {
  base::Dictionary metadata;
  for (const auto& [key, value] : metadata_) metadata[key] = value;
  base::Dictionary d;
  d[kImageData] = *imageData_;
  d[kMetadata] = std::move(metadata);
  if (destination_) d[kDestination] = destination_->momento();
  d[kFileName] = fileName_;
  d[kDate] = date_;
  d[kUUID] = uuid_;
  if (account_.accountID) d[kAccountID] = *account_.accountID;
  if (account_.username) d[kUsername] = *account_.username;
  if (lastFailure_) d[kLastFailure] = *lastFailure_;
  return d;
}

base::ErrorOr<void> KLUploadRecord::writeToFolder(const std::string& folder) const {
  const std::string path = pathForUUID(folder, uuid_);
  base::Data bytes = base::plist::serialize(momento(), base::plist::Format::Binary);
  if (bytes.empty()) return base::Error("The upload record could not be serialised.");
  // writeAtomically syncs the file and its folder before it returns.
  if (!base::files::writeAtomically(path, std::span<const uint8_t>(bytes), 0600))
    return base::Error("The photo could not be queued: writing " + path + " failed: " + std::strerror(errno) +
                       ".");
  return {};
}

KLUploadRecord KLUploadRecord::withLastFailure(std::string reason) const {
  KLUploadRecord record = *this;
  if (reason.empty()) reason = "unknown";
  record.lastFailure_ = std::move(reason);
  return record;
}

base::ErrorOr<gfx::ImageRef> KLUploadRecord::image(const gfx::DecodeOptions& options) const {
  return gfx::decodeImage(*imageData_, options);
}

std::string KLUploadRecord::caption() const {
  auto it = metadata_.find(KLImageMetadataDescription);
  return it == metadata_.end() ? std::string() : it->second;
}
