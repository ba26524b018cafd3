/*
 * Checks that field values are free of the fixed post boundary and rewrites file names so they fit
 * in a quoted header.
 */
#include "Classes/service/KLMivlakFormText.h"

#include "Classes/service/KLMivlakRequest.h"

bool KLMivlakFormValueIsSafe(std::string_view value) {
  // Only the whole boundary string is refused; a value holding part of it passes.
  return value.find(KLMivlakPostBoundary) == std::string_view::npos;
}

std::string KLMivlakFormFileName(std::string_view fileName) {
  std::string name(fileName);
  // For example, a"b\c.jpg becomes a_b_c.jpg; bytes of 0x80 and above are kept.
  for (char& c : name)
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  return name;
}
