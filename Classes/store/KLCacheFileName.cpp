#include "Classes/store/KLCacheFileName.h"

#include <cctype>

namespace {

// Room for the extension ".cache" and the temporary suffix of an atomic write within 255 bytes.
constexpr size_t kMaximumNameLength = 200;

bool isPlainByte(unsigned char c, bool first) {
  if (c == '.') return !first;
  return std::isalnum(c) || c == '-' || c == '_';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> KLCacheFileName(std::string_view id) {
  if (id.empty()) return std::nullopt;
  static const char kHex[] = "0123456789ABCDEF";
  std::string name;
  name.reserve(id.size());
  for (size_t i = 0; i < id.size(); ++i) {
    auto c = static_cast<unsigned char>(id[i]);
    if (isPlainByte(c, i == 0)) {
      name += static_cast<char>(c);
    } else {
      name += '%';
      name += kHex[c >> 4];
      name += kHex[c & 0xF];
    }
    if (name.size() > kMaximumNameLength) return std::nullopt;
  }
  return name;
}

std::optional<std::string> KLCacheIDFromFileName(std::string_view name) {
  std::string id;
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c == '%') {
      if (i + 2 >= name.size()) return std::nullopt;
      int high = hexValue(name[i + 1]), low = hexValue(name[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      id += static_cast<char>(high << 4 | low);
      i += 2;
    } else if (isPlainByte(c, i == 0)) {
      id += static_cast<char>(c);
    } else {
      return std::nullopt;
    }
  }
  // Only the canonical name of an id decodes, so that one id never has two files.
  if (id.empty() || KLCacheFileName(id) != name) return std::nullopt;
  return id;
}
