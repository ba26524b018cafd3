/*
 * Reads a resource file whole into a string under the size cap, takes the bare name of a path,
 * finds an attribute by name and parses one strict number.
 */
#include "Classes/editing/KLResourceFile.h"

#include <charconv>
#include <cmath>

#include "Platform/base/Files.h"

base::ErrorOr<std::string> KLReadResourceFile(const std::string& path) {
  std::optional<std::vector<uint8_t>> bytes = base::files::read(path);
  if (!bytes) return base::Error("cannot read " + path);
  if (bytes->size() > KLResourceFileMaxBytes) return base::Error(path + " is too large");
  return std::string(bytes->begin(), bytes->end());
}

std::string KLResourceIdentifier(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // Only a dot after the first character cuts, so ".preset" stays whole while "a.b.preset" becomes
  // "a.b".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::optional<std::string_view> KLAttributeNamed(std::span<const xml::Attribute> attributes,
                                                 std::string_view name) {
  // The first attribute with the name wins; a duplicate after it is never seen.
  for (const xml::Attribute& attribute : attributes)
    if (attribute.name == name) return attribute.value;
  return std::nullopt;
}

std::optional<float> KLParseNumber(std::string_view text) {
  float value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // from_chars stops short of end on trailing text ("0.5x") and takes no leading '+' or spaces, so
  // "+1" and " 1" give nullopt as well.
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}
