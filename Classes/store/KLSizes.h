#pragma once

// Size estimates for memory accounting in the caches.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Length of a UTF-8 text in UTF-16 code units (a malformed byte counts as one unit, as its
// replacement character would).
size_t UTF16Length(std::string_view utf8);

// 0 for no string; otherwise 2 x its length in UTF-16 units + 8.
uint32_t SizeOfNSString(const std::optional<std::string>& s);
uint32_t SizeOfNSString(std::string_view s);
inline uint32_t SizeOfNSString(const std::string& s) { return SizeOfNSString(std::string_view(s)); }
inline uint32_t SizeOfNSString(const char* s) { return SizeOfNSString(std::string_view(s)); }
