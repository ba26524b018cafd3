#pragma once

// The document tree of an XML answer: every element is a node, a dictionary with exactly these
// entries:
//   "@elementName"  string      the element's name as written (prefix included)
//   "@attributes"   dictionary  attribute name to value; empty when there are none
//   "@children"     array       the child element nodes in document order, repeated names included
//   "@contents"     string      the character data collected since the last start or end tag before
//                               the element's end tag: a leaf's whole text; for an element with
//                               children only the text after its last child. White space is kept.
// The root node handed out is the document element's node without "@contents".
// Text of CDATA sections counts as character data; entity references arrive resolved.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/base/Value.h"
#include "Platform/xml/XmlParser.h"

namespace KLDocumentTree {

inline const std::string kElementName = "@elementName";
inline const std::string kAttributes = "@attributes";
inline const std::string kChildren = "@children";
inline const std::string kContents = "@contents";

struct BuildResult {
  // The root node, or null when the bytes held no element. After an error it is the tree built up
  // to that point, in which the elements still open have no "@contents".
  base::Value root;
  std::optional<xml::Error> error;
};

BuildResult build(std::string_view bytes, const xml::Limits& limits = {});
inline BuildResult build(std::span<const uint8_t> bytes, const xml::Limits& limits = {}) {
  return build(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), limits);
}

}  // namespace KLDocumentTree
