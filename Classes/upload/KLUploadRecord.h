#pragma once

// One photo waiting for upload, as it is kept on disk until the service has it: the JPEG bytes, the
// upload metadata, the destination album, the name the photo is uploaded under, the creation time and
// a UUID. A record never changes after it was made, but for the reason its last upload failed,
// which the queue writes into its file again.
//
// Its memento is a dictionary with the keys "imageData" (data), "metadata" (dictionary of strings),
// "destination" (the album's memento; absent without a destination), "fileName" (string), "date"
// (number: seconds since 2001-01-01 00:00:00 UTC) and "uuid" (string), and when known "accountID" and
// "username" (the account the photo was queued for: it is never sent to another one) and
// "lastFailure" (why its last upload failed, in the service's words). The record file
// "UUID.upload" in the data folder ($XDG_CACHE_HOME/KLMobile) is that dictionary as a binary
// property list, written atomically and synced to disk with its folder before the record counts as
// written.
//
// Files come back from disk after crashes, from older builds or edited by hand: reading one checks
// every field, so a damaged file is an error value, never a crash nor a half record.

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Classes/service/KLImageMetadata.h"
#include "Classes/store/KLAlbum.h"
#include "Platform/base/Dates.h"
#include "Platform/base/ErrorOr.h"
#include "Platform/base/Value.h"
#include "Platform/gfx/Codecs.h"
#include "Platform/gfx/Image.h"

// The extension of record files ("UUID.upload").
inline constexpr const char* KLUploadRecordExtension = "upload";

// The account a photo is queued for: its id once signed in, and the user name the credentials were
// remembered under. Either may be unknown (a photo queued before signing in; records of older builds
// know neither).
struct KLUploadAccount {
  std::optional<std::string> accountID;
  std::optional<std::string> username;

  // False only when something known of both differs: a record that knows nothing of its account
  // goes to the account signed in, as records always did.
  bool admits(const KLUploadAccount& signedIn) const;
};

class KLUploadRecord {
 public:
  // Encodes image as JPEG at quality (0..1) and makes the file name, date and UUID. Fails when the
  // picture cannot be encoded.
  static base::ErrorOr<KLUploadRecord> recordWithImage(
      const gfx::Image& image, KLImageMetadata metadata, std::shared_ptr<const KLAlbum> destination,
      float quality, base::dates::SystemTime date = std::chrono::system_clock::now(),
      KLUploadAccount account = {});
  // Restores a record from its memento; an error names the first field that is missing or wrong.
  static base::ErrorOr<KLUploadRecord> recordWithMomento(const base::Value& momento);
  // Reads a record file. The file's name must be the record's UUID with the extension "upload".
  static base::ErrorOr<KLUploadRecord> uploadAtPath(const std::string& path);
  // The same from the bytes of such a file.
  static base::ErrorOr<KLUploadRecord> recordWithFileBytes(std::span<const uint8_t> bytes);

  // "Image yMdHHmmss.jpg": the localized text for "Image" and the local time of date.
  static std::string imageName(base::dates::SystemTime date);
  // folder/UUID.upload.
  static std::string pathForUUID(const std::string& folder, const std::string& uuid);
  // The UUID a record file's path names, when the path has the form folder/UUID.upload.
  static std::optional<std::string> uuidOfPath(const std::string& path);
  // True for the canonical 36-character form (hexadecimal digits in groups 8-4-4-4-12).
  static bool isUUID(const std::string& text);

  base::Dictionary momento() const;
  // Writes the record file into folder (created when missing), atomically and durably.
  base::ErrorOr<void> writeToFolder(const std::string& folder) const;
  // The same record remembering why its last upload failed; write it again to keep that.
  KLUploadRecord withLastFailure(std::string reason) const;
  // Decodes imageData (options may ask for a reduced picture, or refuse a huge one).
  base::ErrorOr<gfx::ImageRef> image(const gfx::DecodeOptions& options = {}) const;

  const base::Data& imageData() const { return *imageData_; }
  const KLImageMetadata& metadata() const { return metadata_; }
  const std::shared_ptr<const KLAlbum>& destination() const { return destination_; }
  const std::string& fileName() const { return fileName_; }
  double date() const { return date_; }
  const std::string& uuid() const { return uuid_; }
  const KLUploadAccount& account() const { return account_; }
  const std::optional<std::string>& lastFailure() const { return lastFailure_; }
  // The caption the photo is uploaded with ("description" of the metadata), or empty.
  std::string caption() const;

 private:
  KLUploadRecord() = default;

  // Shared: copies of a record (the transaction's, the queue's) do not copy the photo.
  std::shared_ptr<const base::Data> imageData_;
  KLImageMetadata metadata_;
  std::shared_ptr<const KLAlbum> destination_;
  std::string fileName_;
  double date_ = 0;
  std::string uuid_;
  KLUploadAccount account_;
  std::optional<std::string> lastFailure_;
};
