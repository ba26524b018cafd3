#pragma once

// An event-driven XML parser over expat, set up for documents that come from outside:
//  - namespaces are not processed: a name is reported as written, prefix included;
//  - external entities (DTD subsets, SYSTEM and PUBLIC entities) are never loaded; references to
//    internal entities arrive already resolved, as character data;
//  - entity amplification ("billion laughs") is refused beyond a ratio of output to input;
//  - nesting deeper than a limit is an error, so that whoever builds a tree from the events never
//    recurses or grows without bound.
// Parsing stops at the first error; events already delivered stay delivered.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace xml {

struct Attribute {
  std::string_view name;
  std::string_view value;
};

// Receives the events of one parse, on the parsing thread. The views are valid only during the call.
class Handler {
 public:
  virtual ~Handler() = default;
  // Attributes in document order, values with entities resolved and white space normalised.
  virtual void startElement(std::string_view name, std::span<const Attribute> attributes) {}
  virtual void endElement(std::string_view name) {}
  // Text outside CDATA sections; one run of text may arrive in several calls.
  virtual void characters(std::string_view text) {}
  // Text inside a CDATA section; may arrive in several calls.
  virtual void cdata(std::string_view text) {}
};

struct Error {
  std::string message;
  uint64_t line = 0;    // 1-based
  uint64_t column = 0;  // 1-based, counted in bytes
};

struct Limits {
  // Elements open at once; one more is an error.
  int maxDepth = 256;
  // Expat's own defaults: bytes produced by entity expansion may reach this multiple of the input,
  // checked once expansion has produced more than the threshold.
  float maxAmplification = 100.0f;
  uint64_t amplificationThreshold = 8 * 1024 * 1024;
};

// Parses a whole document held in memory. Returns nullopt when it is well formed, else the first
// error (also for an empty document, which holds no element).
std::optional<Error> parse(std::string_view document, Handler& handler, const Limits& limits = {});
std::optional<Error> parse(std::span<const uint8_t> document, Handler& handler, const Limits& limits = {});

}  // namespace xml
