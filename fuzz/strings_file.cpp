// The string-table reader (resources may be replaced by the user).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/base/StringsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::StringsParseError error;
  (void)base::parseStringsFile(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  return 0;
}
