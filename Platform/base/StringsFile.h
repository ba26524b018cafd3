#pragma once

// The string-table format: lines of  "key" = "value";  with C and C++ comments and the escapes
// \" \\ \n \t \r \0 and \Uxxxx / \uxxxx (UTF-16 units, surrogate pairs joined). Keys and values are UTF-8.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct StringsParseError {
  int line = 0;
  std::string message;
};

// The table, or the first error (line numbers start at 1).
std::optional<std::map<std::string, std::string>> parseStringsFile(std::string_view text,
                                                                   StringsParseError* error = nullptr);

}  // namespace base
