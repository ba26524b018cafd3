#include "Classes/store/KLSizes.h"

size_t UTF16Length(std::string_view utf8) {
  size_t units = 0;
  size_t i = 0;
  const size_t n = utf8.size();
  while (i < n) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    bool valid = length != 0 && i + length <= n;
    for (size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
    if (!valid) {
      ++units;
      ++i;
      continue;
    }
    units += length == 4 ? 2 : 1;  // outside the basic plane: a surrogate pair
    i += length;
  }
  return units;
}

uint32_t SizeOfNSString(const std::optional<std::string>& s) {
  return s ? SizeOfNSString(std::string_view(*s)) : 0;
}

uint32_t SizeOfNSString(std::string_view s) { return static_cast<uint32_t>(2 * UTF16Length(s) + 8); }
