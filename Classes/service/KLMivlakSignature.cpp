#include "Classes/service/KLMivlakSignature.h"

#include <locale.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <wctype.h>

#include <algorithm>
#include <cstring>

namespace KLMivlakSignature {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool lessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(asciiLower(x)) < static_cast<unsigned char>(asciiLower(y));
  });
}

void appendUtf8(std::string& out, char32_t c) {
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

locale_t utf8Locale() {
  static locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

std::string lowercase(std::string_view text) {
  locale_t locale = utf8Locale();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += asciiLower(static_cast<char>(lead));
      ++i;
      continue;
    }
    size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    bool valid = length > 0 && i + length <= text.size();
    char32_t c = valid ? lead & (0xFF >> (length + 1)) : 0;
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
    char32_t lower = locale ? static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), locale)) : c;
    appendUtf8(out, lower);
    i += length;
  }
  return out;
}

std::string signatureText(const Fields& fields) {
  Fields sorted = fields;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return lessIgnoringCase(a.first, b.first); });
  std::string text;
  for (const auto& [name, value] : sorted) text += name + lowercase(value);
  return text;
}

std::string signature(std::string_view text, std::string_view secret) {
  std::string key(secret);
  key.push_back('\0');
  size_t length = std::min(text.size(), ::strnlen(text.data(), text.size()));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  ::HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), length, digest, &digestLength);
  std::string base64(4 * ((digestLength + 2) / 3) + 1, '\0');
  int written = ::EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                                  static_cast<int>(digestLength));
  base64.resize(static_cast<size_t>(written));
  return base64;
}

}  // namespace KLMivlakSignature
