/*
 * Resolves "/" and "#" paths against a document handle and turns the string found into typed
 * results. objectAtPath walks the path step by step and stops as soon as a step yields nothing.
 * Every typed query goes through stringFound, which keeps only String results. The other helpers
 * parse: UTF-8 aware trimming for strings, a clamped integer reader, and a leading-decimal reader.
 * That reader's seconds are shifted to the 2001 reference date that base::Date is built from.
 */
#include "Classes/service/KLDocumentPaths.h"

#include <charconv>
#include <climits>
#include <cstddef>

namespace KLDocumentPaths {

namespace {

// Seconds from 1970-01-01 to the reference date 2001-01-01, both UTC.
constexpr double kReferenceDateUnixSeconds = 978307200.0;

bool isDelimiter(char c) { return c == '/' || c == '#'; }

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// White space and line breaks: ASCII ones, NEL, and the Unicode space and separator characters.
bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the UTF-8 sequence of at most three bytes that fills s exactly; U+FFFF when it is not one.
char32_t decodeShort(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto continuation = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
  if (s.size() == 1 && byte(0) < 0x80) return byte(0);
  if (s.size() == 2 && (byte(0) & 0xE0) == 0xC0 && continuation(1))
    return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
  if (s.size() == 3 && (byte(0) & 0xF0) == 0xE0 && continuation(1) && continuation(2))
    return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  // U+FFFF is not a space, so any undecodable tail, including every four-byte sequence, stops the
  // trim.
  return 0xFFFF;
}

// Continuation bytes and invalid leads count as 4, which decodeShort never accepts, so trim stops
// there.
size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    size_t length = sequenceLength(static_cast<unsigned char>(s.front()));
    // A sequence that would run past the end stops the front scan.
    if (length > s.size() || !isUnicodeSpace(decodeShort(s.substr(0, length)))) break;
    s.remove_prefix(length);
  }
  while (!s.empty()) {
    size_t start = s.size() - 1;
    // Steps back over at most two continuation bytes to the last character's start: a trailing
    // U+3000 (three bytes) puts start at size minus 3.
    while (start > 0 && s.size() - start < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    if (!isUnicodeSpace(decodeShort(s.substr(start)))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

std::optional<std::string_view> stringFound(std::string_view path, KLDocumentObject rootObject) {
  return objectAtPath(path, rootObject).string();
}

// The leading decimal number of text ("  -12.5e3 apples" reads -12500); 0 when there is none.
double leadingDouble(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isAsciiSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t start = i;
  auto digits = [&] {
    size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  size_t mantissaDigits = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissaDigits += digits();
  }
  // No digit on either side of the point means no number: "abc" and "-.e5" give 0.
  if (mantissaDigits == 0) return 0;
  size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent without digits is left out, so "12e" reads 12.
    if (digits() > 0) end = i;
  }
  double value = 0;
  // from_chars sees only the unsigned part and the sign is applied after; an out-of-range value
  // such as "1e999" gives 0 through the error check.
  auto [ptr, error] = std::from_chars(text.data() + start, text.data() + end, value);
  if (error != std::errc()) return 0;
  return negative ? -value : value;
}

// 978307200 Unix seconds becomes 0, the reference date itself.
base::Date dateFromUnixSeconds(double seconds) { return base::Date{seconds - kReferenceDateUnixSeconds}; }

}  // namespace

KLDocumentObject objectAtPath(std::string_view path, KLDocumentObject rootObject) {
  KLDocumentObject current;
  size_t position = 0;
  do {
    size_t runStart = position;
    while (position < path.size() && isDelimiter(path[position])) ++position;
    size_t delimiterCount = position - runStart;
    size_t nameStart = position;
    while (position < path.size() && !isDelimiter(path[position])) ++position;
    std::string_view name = path.substr(nameStart, position - nameStart);

    // Only a step with no delimiter compares against the root, and that can only be the first; a
    // path like "/a" leaves current as nothing, so the loop ends.
    if (delimiterCount == 0) {
      current = rootObject.isNode() && rootObject.elementName() == name ? rootObject : KLDocumentObject();
    } else if (delimiterCount > 1) {
      // Two or more delimiters together: the value stays as it is.
    } else if (path[runStart] == '#') {
      // An attribute or entry step can yield a string or list, and child, attribute and entry all
      // give nothing for anything but a node, so further steps end the path.
      current = current.attribute(name);
    } else if (!name.empty() && name.front() == '@') {
      current = current.entry(name);
    } else {
      current = current.child(name);
    }
  } while (position < path.size() && current);
  return current;
}

std::optional<std::string> stringAtPath(std::string_view path, KLDocumentObject rootObject) {
  std::optional<std::string_view> found = stringFound(path, rootObject);
  if (!found) return std::nullopt;
  return std::string(trim(*found));
}

int32_t intAtPath(std::string_view path, KLDocumentObject rootObject) {
  std::optional<std::string_view> found = stringFound(path, rootObject);
  if (!found) return 0;
  std::string_view text = *found;
  size_t i = 0;
  while (i < text.size() && isAsciiSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t magnitude = 0;
  // The limit is 2147483648 for negatives so INT32_MIN is reachable; clamping inside the loop
  // keeps magnitude from overflowing, and "-99999999999" gives INT32_MIN.
  const int64_t limit = negative ? -int64_t{INT32_MIN} : INT32_MAX;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) magnitude = limit;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

bool boolAtPath(std::string_view path, KLDocumentObject rootObject) {
  std::optional<std::string_view> found = stringFound(path, rootObject);
  // No trimming or case folding: " true", "TRUE" and "1" all give false.
  return found && *found == "true";
}

base::Date dateAtPath(std::string_view path, KLDocumentObject rootObject) {
  std::optional<std::string_view> found = stringFound(path, rootObject);
  // Nothing found reads as 0 seconds, the 1970 epoch.
  return dateFromUnixSeconds(found ? leadingDouble(*found) : 0);
}

base::Date offsetDateAtPath(std::string_view path, KLDocumentObject rootObject) {
  std::optional<std::string_view> found = stringFound(path, rootObject);
  // Milliseconds become seconds before the shift: "1500" is 1.5 seconds after 1970.
  return dateFromUnixSeconds(found ? leadingDouble(*found) / 1000.0 : 0);
}

}  // namespace KLDocumentPaths
