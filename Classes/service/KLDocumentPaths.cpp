#include "Classes/service/KLDocumentPaths.h"

#include <charconv>
#include <climits>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "Classes/service/KLDocumentTree.h"

namespace KLDocumentPaths {

namespace {

// Seconds from 1970-01-01 to the reference date 2001-01-01, both UTC.
constexpr double kReferenceDateUnixSeconds = 978307200.0;

bool isDelimiter(char c) { return c == '/' || c == '#'; }

bool equals(const std::string& key, std::string_view name) { return std::string_view(key) == name; }

// The same for a key known at compile time, compared inline.
template <size_t N>
bool equalsLiteral(const std::string& key, const char (&literal)[N]) {
  return key.size() == N - 1 && std::memcmp(key.data(), literal, N - 1) == 0;
}

// The entry under key of any dictionary. Nodes hold four entries and attribute lists a handful:
// comparing each key is quicker there than descending the map.
const base::Value* entry(const base::Dictionary& dictionary, std::string_view key) {
  if (dictionary.size() > 8) {
    auto it = dictionary.find(std::string(key));
    return it == dictionary.end() ? nullptr : &it->second;
  }
  for (const auto& [name, entryValue] : dictionary)
    if (equals(name, key)) return &entryValue;
  return nullptr;
}

// A node made by the tree builder holds its keys in sorted order: "@attributes", "@children",
// "@contents" (not on the root, nor on an element left open) and "@elementName". The lookups of
// the four entries look at that place first, then search as in any other dictionary.
const base::Value* attributesOf(const base::Dictionary& node) {
  if (!node.empty() && equalsLiteral(node.begin()->first, "@attributes")) return &node.begin()->second;
  return entry(node, KLDocumentTree::kAttributes);
}

const base::Value* childrenOf(const base::Dictionary& node) {
  if (node.size() >= 2) {
    auto second = std::next(node.begin());
    if (equalsLiteral(second->first, "@children")) return &second->second;
  }
  return entry(node, KLDocumentTree::kChildren);
}

const base::Value* elementNameOf(const base::Dictionary& node) {
  if (!node.empty()) {
    auto last = std::prev(node.end());
    if (equalsLiteral(last->first, "@elementName")) return &last->second;
  }
  return entry(node, KLDocumentTree::kElementName);
}

const base::Value* contentsOf(const base::Dictionary& node) {
  if (node.size() >= 2) {
    auto lastButOne = std::prev(node.end(), 2);
    if (equalsLiteral(lastButOne->first, "@contents")) return &lastButOne->second;
  }
  return entry(node, KLDocumentTree::kContents);
}

// The entry that a "/@..." step names.
const base::Value* nodeEntry(const base::Dictionary& node, std::string_view key) {
  if (key == "@contents") return contentsOf(node);
  if (key == "@children") return childrenOf(node);
  if (key == "@attributes") return attributesOf(node);
  if (key == "@elementName") return elementNameOf(node);
  return entry(node, key);
}

bool hasElementName(const base::Value& value, std::string_view name) {
  const base::Dictionary* node = value.dictionary();
  if (!node) return false;
  const base::Value* elementName = elementNameOf(*node);
  const std::string* text = elementName ? elementName->string() : nullptr;
  return text && equals(*text, name);
}

const base::Value* childNamed(const base::Dictionary& node, std::string_view name) {
  const base::Value* children = childrenOf(node);
  const base::Array* list = children ? children->array() : nullptr;
  if (!list) return nullptr;
  for (const base::Value& child : *list)
    if (hasElementName(child, name)) return &child;
  return nullptr;
}

const base::Value* attributeNamed(const base::Dictionary& node, std::string_view name) {
  const base::Value* attributes = attributesOf(node);
  const base::Dictionary* list = attributes ? attributes->dictionary() : nullptr;
  return list ? entry(*list, name) : nullptr;
}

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
  return 0xFFFF;
}

size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    size_t length = sequenceLength(static_cast<unsigned char>(s.front()));
    if (length > s.size() || !isUnicodeSpace(decodeShort(s.substr(0, length)))) break;
    s.remove_prefix(length);
  }
  while (!s.empty()) {
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    if (!isUnicodeSpace(decodeShort(s.substr(start)))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

const std::string* stringFound(std::string_view path, const base::Value* rootObject) {
  const base::Value* found = objectAtPath(path, rootObject);
  return found ? found->string() : nullptr;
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
  if (mantissaDigits == 0) return 0;
  size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() > 0) end = i;
  }
  double value = 0;
  auto [ptr, error] = std::from_chars(text.data() + start, text.data() + end, value);
  if (error != std::errc()) return 0;
  return negative ? -value : value;
}

base::Date dateFromUnixSeconds(double seconds) { return base::Date{seconds - kReferenceDateUnixSeconds}; }

}  // namespace

const base::Value* objectAtPath(std::string_view path, const base::Value* rootObject) {
  const base::Value* current = nullptr;
  size_t position = 0;
  do {
    size_t runStart = position;
    while (position < path.size() && isDelimiter(path[position])) ++position;
    size_t delimiterCount = position - runStart;
    size_t nameStart = position;
    while (position < path.size() && !isDelimiter(path[position])) ++position;
    std::string_view name = path.substr(nameStart, position - nameStart);

    if (delimiterCount == 0) {
      current = rootObject && hasElementName(*rootObject, name) ? rootObject : nullptr;
    } else if (delimiterCount > 1) {
      // Two or more delimiters together: the value stays as it is.
    } else if (const base::Dictionary* node = current ? current->dictionary() : nullptr; !node) {
      current = nullptr;
    } else if (path[runStart] == '#') {
      current = attributeNamed(*node, name);
    } else if (!name.empty() && name.front() == '@') {
      current = nodeEntry(*node, name);
    } else {
      current = childNamed(*node, name);
    }
  } while (position < path.size() && current);
  return current;
}

std::optional<std::string> stringAtPath(std::string_view path, const base::Value* rootObject) {
  const std::string* found = stringFound(path, rootObject);
  if (!found) return std::nullopt;
  return std::string(trim(*found));
}

int32_t intAtPath(std::string_view path, const base::Value* rootObject) {
  const std::string* found = stringFound(path, rootObject);
  if (!found) return 0;
  std::string_view text = *found;
  size_t i = 0;
  while (i < text.size() && isAsciiSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t magnitude = 0;
  const int64_t limit = negative ? -int64_t{INT32_MIN} : INT32_MAX;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) magnitude = limit;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

bool boolAtPath(std::string_view path, const base::Value* rootObject) {
  const std::string* found = stringFound(path, rootObject);
  return found && *found == "true";
}

base::Date dateAtPath(std::string_view path, const base::Value* rootObject) {
  const std::string* found = stringFound(path, rootObject);
  return dateFromUnixSeconds(found ? leadingDouble(*found) : 0);
}

base::Date offsetDateAtPath(std::string_view path, const base::Value* rootObject) {
  const std::string* found = stringFound(path, rootObject);
  return dateFromUnixSeconds(found ? leadingDouble(*found) / 1000.0 : 0);
}

}  // namespace KLDocumentPaths
