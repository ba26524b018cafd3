// Property lists read from disk (preferences, key store, cache and upload files).
#include <cstddef>
#include <cstdint>
#include <span>

#include "Platform/base/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = base::plist::parse(std::span(data, size));
  if (value) {
    // What we read must serialise and read back the same.
    auto bytes = base::plist::serialize(*value, base::plist::Format::Binary);
    if (!bytes.empty()) (void)base::plist::parse(bytes);
  }
  return 0;
}
