/*
 * Checks text typed into forms and parses form numbers and booleans, returning a reason string or
 * nullopt. The text checks share countCodePoints, which decodes UTF-8 and rejects malformed bytes
 * and control characters in the same pass.
 */
#include "tools/devserver/Validation.h"

#include <charconv>
#include <cstdint>

namespace devserver::validation {

namespace {

// Number of code points, or nullopt when text is not valid UTF-8 or holds a control character.
std::optional<size_t> countCodePoints(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // A lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
    // 11110xxx is 4. A continuation byte (10xxxxxx) or 0xF8 and above gives 0 and is rejected.
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    // The mask 0xFF >> (length + 1) keeps the payload bits: 0x1F for 2 bytes, 0x0F for 3 and 0x07
    // for 4.
    uint32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    // Rejects overlong forms: C0 80 decodes to 0, which is below minimum[2] = 0x80. Surrogates and
    // values above 0x10FFFF are rejected too.
    static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < minimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    // Rejects C0 controls, DEL and C1 controls. Tab and line breaks are among them, so text of
    // more than one line fails here.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return std::nullopt;
    i += length;
    ++count;
  }
  return count;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::optional<std::string> textProblem(std::string_view text, size_t maxCodePoints) {
  std::optional<size_t> count = countCodePoints(text);
  if (!count) return "it holds control characters or is not UTF-8 text";
  if (*count > maxCodePoints) return "it is longer than " + std::to_string(maxCodePoints) + " characters";
  return std::nullopt;
}

std::optional<std::string> nameProblem(std::string_view name) {
  // The length limit counts the whole text, surrounding white space included. An empty string
  // passes textProblem, and the loop then finds no non-space character, so it is "empty".
  if (auto problem = textProblem(name, 50)) return problem;
  for (char c : name)
    if (!isSpace(c)) return std::nullopt;
  return "it is empty";
}

std::optional<std::string> emailProblem(std::string_view email) {
  if (auto problem = textProblem(email, 254)) return problem;
  for (char c : email)
    if (isSpace(c)) return "it contains white space";
  size_t at = email.find('@');
  if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos)
    return "it needs exactly one @";
  if (at == 0) return "the part before @ is empty";
  std::string_view domain = email.substr(at + 1);
  if (domain.find('.') == std::string_view::npos) return "the domain has no dot";
  // Walks the labels between dots: "a@b..c", "a@.b" and "a@b." each have an empty label.
  size_t start = 0;
  while (true) {
    size_t dot = domain.find('.', start);
    std::string_view label =
        domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty()) return "the domain has an empty part";
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return std::nullopt;
}

std::optional<std::string> passwordProblem(std::string_view password) {
  std::optional<size_t> count = countCodePoints(password);
  if (!count) return "it holds control characters or is not UTF-8 text";
  // Code points are counted, not bytes. Passwords are not trimmed, and spaces are allowed inside
  // them.
  if (*count < 6) return "it is shorter than 6 characters";
  if (*count > 128) return "it is longer than 128 characters";
  return std::nullopt;
}

std::optional<std::string> personalDomainProblem(std::string_view personalDomain) {
  // size() counts bytes, but only ASCII is accepted, so here bytes and characters are the same.
  if (personalDomain.size() < 3 || personalDomain.size() > 20) return "it must have 3 to 20 characters";
  for (char c : personalDomain)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return "only the letters a to z and digits are allowed";
  return std::nullopt;
}

std::optional<std::string> idempotencyKeyProblem(std::string_view key) {
  if (key.empty() || key.size() > 255) return "it must have 1 to 255 characters";
  // '!' to '~' is 0x21 to 0x7E. Space, DEL and every byte of a multibyte character fall outside
  // that range whether char is signed or not.
  for (char c : key)
    if (c < '!' || c > '~') return "only visible ASCII characters are allowed";
  return std::nullopt;
}

std::optional<bool> parseBoolean(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

std::optional<int64_t> parseNonNegative(std::string_view text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars rejects a leading "+" or white space, and values too large for int64_t fail with
  // result_out_of_range. The upper bound is the largest 32-bit signed value.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
      value > 2147483647)
    return std::nullopt;
  return value;
}

}  // namespace devserver::validation
