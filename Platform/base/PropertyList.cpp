#include "Platform/base/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "Platform/base/Files.h"
#include "Platform/base/PropertyListGuard.h"
#include "Platform/base/UniqueCPtr.h"

namespace base::plist {

namespace {

// text with every byte that does not belong to a well-formed UTF-8 sequence replaced by U+FFFD.
// libplist writes a string that is not UTF-8 into a binary file as an empty UTF-16 string, which it
// then refuses to read: the file could never be read back.
std::string validUTF8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = length > 0 && i + length <= n;
    for (size_t k = 1; ok && k < length; ++k) ok = (p[i + k] & 0xC0) == 0x80;
    if (ok && length > 1) {
      // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
      uint32_t code = c & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) code = (code << 6) | (p[i + k] & 0x3F);
      const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = code >= smallest[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    }
    if (ok) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

using Node = base::UniqueCPtr<void, plist_free>;

// Nesting deeper than this is refused on reading: no file of ours comes near it, and it keeps a
// hostile file from exhausting the stack.
constexpr int kMaxDepth = 256;

// libplist 2.2 passes dates through its API as int32 whole seconds and an unsigned count of
// microseconds: dates before 1933 or after 2069 overflow, and a fraction loses its sign. Its binary
// form holds the exact double, so dates travel through a one-object binary property list
// ("bplist00", marker 0x33 and the big-endian double, a one-entry offset table, the trailer).
constexpr size_t kDateListSize = 50;
constexpr size_t kDateObjectOffset = 8;
constexpr size_t kDateOffsetTable = kDateObjectOffset + 9;

plist_t dateNode(double seconds) {
  uint8_t list[kDateListSize] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x33};
  uint64_t bits;
  std::memcpy(&bits, &seconds, sizeof bits);
  for (int i = 0; i < 8; ++i) list[kDateObjectOffset + 1 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  list[kDateOffsetTable] = kDateObjectOffset;
  uint8_t* trailer = list + kDateListSize - 32;
  trailer[6] = 1;   // offset width
  trailer[7] = 1;   // reference width
  trailer[15] = 1;  // one object; the top one is object 0
  trailer[31] = kDateOffsetTable;
  plist_t node = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(list), kDateListSize, &node);
  return node;
}

std::optional<double> dateSeconds(plist_t node) {
  char* out = nullptr;
  uint32_t length = 0;
  plist_to_bin(node, &out, &length);
  std::optional<double> seconds;
  auto* bytes = reinterpret_cast<const uint8_t*>(out);
  if (out && length == kDateListSize && bytes[kDateObjectOffset] == 0x33) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | bytes[kDateObjectOffset + 1 + i];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    seconds = d;
  }
  std::free(out);
  return seconds;
}

plist_t toNode(const Value& value, Format format) {
  switch (value.type()) {
    case Value::Type::Null:
      return nullptr;
    case Value::Type::Boolean:
      return plist_new_bool(*value.boolean() ? 1 : 0);
    case Value::Type::Integer:
      return plist_new_uint(static_cast<uint64_t>(*value.integer()));
    case Value::Type::Real:
      return plist_new_real(*value.real());
    case Value::Type::String:
      return plist_new_string(validUTF8(*value.string()).c_str());
    case Value::Type::Data: {
      const Data& d = *value.data();
      return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
    }
    case Value::Type::Date: {
      // XML holds whole seconds and libplist truncates toward zero, which would move a date before
      // the reference date forward; rounding down keeps the second the date falls in.
      double t = value.date()->secondsSinceReferenceDate;
      return dateNode(format == Format::Xml ? std::floor(t) : t);
    }
    case Value::Type::Array: {
      plist_t node = plist_new_array();
      for (const Value& item : *value.array())
        if (plist_t child = toNode(item, format)) plist_array_append_item(node, child);
      return node;
    }
    case Value::Type::Dictionary: {
      plist_t node = plist_new_dict();
      for (const auto& [key, item] : *value.dictionary())
        if (plist_t child = toNode(item, format)) plist_dict_set_item(node, validUTF8(key).c_str(), child);
      return node;
    }
  }
  return nullptr;
}

std::optional<Value> fromNode(plist_t node, int depth) {
  if (!node || depth > kMaxDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return Value(static_cast<int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING: {
      char* s = nullptr;
      plist_get_string_val(node, &s);
      if (!s) return std::nullopt;
      Value v{std::string(s)};
      std::free(s);
      return v;
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      Data d(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + (bytes ? length : 0));
      std::free(bytes);
      return Value(std::move(d));
    }
    case PLIST_DATE: {
      auto seconds = dateSeconds(node);
      if (!seconds) return std::nullopt;
      return Value(Date{*seconds});
    }
    case PLIST_ARRAY: {
      Array a;
      uint32_t n = plist_array_get_size(node);
      a.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        auto item = fromNode(plist_array_get_item(node, i), depth + 1);
        if (!item) return std::nullopt;
        a.push_back(std::move(*item));
      }
      return Value(std::move(a));
    }
    case PLIST_DICT: {
      Dictionary d;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      if (!it) return Value(std::move(d));
      bool ok = true;
      for (;;) {
        char* key = nullptr;
        plist_t child = nullptr;
        plist_dict_next_item(node, it, &key, &child);
        if (!child) {
          std::free(key);
          break;
        }
        auto item = key ? fromNode(child, depth + 1) : std::nullopt;
        if (!item) {
          std::free(key);
          ok = false;
          break;
        }
        d.insert_or_assign(std::string(key), std::move(*item));
        std::free(key);
      }
      std::free(it);
      if (!ok) return std::nullopt;
      return Value(std::move(d));
    }
    default:  // keys outside dictionaries, UIDs and anything newer: not ours
      return std::nullopt;
  }
}

}  // namespace

std::optional<Value> parse(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  const char* p = reinterpret_cast<const char*>(bytes.data());
  auto length = static_cast<uint32_t>(bytes.size());
  plist_t root = nullptr;
  if (plist_is_binary(p, length)) {
    if (!binaryShapeIsSafe(bytes, kMaxDepth + 1)) return std::nullopt;
    plist_from_bin(p, length, &root);
  } else {
    if (!xmlShapeIsSafe(bytes, kMaxDepth + 2)) return std::nullopt;  // <plist> and a leaf element
    plist_from_xml(p, length, &root);
  }
  Node owner(root);
  return fromNode(root, 0);
}

Data serialize(const Value& value, Format format) {
  Node root(toNode(value, format));
  if (!root) return {};
  char* out = nullptr;
  uint32_t length = 0;
  if (format == Format::Binary)
    plist_to_bin(static_cast<plist_t>(root.get()), &out, &length);
  else
    plist_to_xml(static_cast<plist_t>(root.get()), &out, &length);
  Data bytes(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + (out ? length : 0));
  std::free(out);
  return bytes;
}

std::optional<Value> readFile(const std::string& path) {
  auto bytes = files::read(path);
  if (!bytes) return std::nullopt;
  return parse(*bytes);
}

bool writeFile(const std::string& path, const Value& value, Format format, unsigned mode) {
  Data bytes = serialize(value, format);
  if (bytes.empty()) return false;
  return files::writeAtomically(path, bytes, mode);
}

}  // namespace base::plist
