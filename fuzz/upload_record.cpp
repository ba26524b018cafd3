// Upload record files, as the upload queue reads them back at start and before each upload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Classes/upload/KLUploadRecord.h"
#include "Platform/base/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto record = KLUploadRecord::recordWithFileBytes(std::span(data, size));
  if (!record) return 0;
  // A record read is whole: its memento is written and read back as a record again, the same photo
  // under the same UUID. (Text that is not UTF-8 comes back with U+FFFD in place of stray bytes, so
  // captions and names are not compared.)
  auto bytes = base::plist::serialize(record->momento(), base::plist::Format::Binary);
  auto back = KLUploadRecord::recordWithFileBytes(bytes);
  if (!back || back->uuid() != record->uuid() || back->imageData() != record->imageData() ||
      back->date() != record->date() ||
      (back->destination() == nullptr) != (record->destination() == nullptr))
    std::abort();
  // The thumbnail's decode, refusing pictures too large for a fuzzer's memory.
  gfx::DecodeOptions options;
  options.minimumLongestSide = 54;
  options.maxPixels = 4'000'000;
  (void)record->image(options);
  return 0;
}
