#include "tools/devserver/AccountSignature.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>

#include "tools/devserver/Crypto.h"
#include "tools/devserver/Protocol.h"

namespace devserver::signature {

namespace {

std::string asciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

locale_t unicodeLocale() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string lowercase(const std::string& text) {
  locale_t locale = unicodeLocale();
  if (!locale) return asciiLower(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    bool valid = length > 0 && i + length <= text.size();
    uint32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; valid && k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    appendUtf8(out, static_cast<uint32_t>(towlower_l(static_cast<wint_t>(c), locale)));
    i += length;
  }
  return out;
}

std::string signedText(const Fields& fields) {
  Fields sorted = fields;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return asciiLower(a.first) < asciiLower(b.first); });
  std::string text;
  for (const auto& [name, value] : sorted) text += name + lowercase(value);
  return text;
}

std::string expectedSignature(const Fields& fields) {
  std::string key(protocol::kDeveloperSharedSecret);
  key.push_back('\0');
  return crypto::hmacSha1Base64(key, signedText(fields));
}

}  // namespace devserver::signature
