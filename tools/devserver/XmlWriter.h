#pragma once

// Writes the XML documents the service answers with: one element per line, indented, text and
// attribute values escaped. Leaf text is written exactly (no white space added inside a leaf), because
// clients read leaf contents untrimmed.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devserver {

using XmlAttributes = std::vector<std::pair<std::string, std::string>>;

class XmlWriter {
 public:
  XmlWriter();  // starts with the XML declaration

  XmlWriter& open(std::string_view name, const XmlAttributes& attributes = {});
  XmlWriter& leaf(std::string_view name, std::string_view text, const XmlAttributes& attributes = {});
  XmlWriter& empty(std::string_view name, const XmlAttributes& attributes = {});
  XmlWriter& close();  // the innermost open element

  // The document; closes every element still open.
  std::string finish();

  // Text made safe for character data and attribute values: markup characters become entities,
  // characters XML does not allow and bytes that are not UTF-8 become U+FFFD.
  static std::string escape(std::string_view text);

 private:
  void startTag(std::string_view name, const XmlAttributes& attributes);
  void indent();

  std::string out_;
  std::vector<std::string> open_;
};

}  // namespace devserver
