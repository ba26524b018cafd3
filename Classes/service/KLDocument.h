#pragma once

// The document of an XML answer, stored flat: one text buffer holding every name, attribute value
// and contents, the elements in document order, and their attributes. Immutable once built.
//
// Read through KLDocumentObject handles (the path queries of KLDocumentPaths.h take and return
// them). Every element is a node with four entries:
//   "@elementName"  string      the element's name as written (prefix included)
//   "@attributes"   dictionary  attribute name to value, in document order; empty when there are none
//   "@children"     list        the child element nodes in document order, repeated names included
//   "@contents"     string      the character data collected since the last start or end tag before
//                               the element's end tag: a leaf's whole text; for an element with
//                               children only the text after its last child. White space is kept.
// The root node has no "@contents", nor has an element still open when the parse stopped.
// Text of CDATA sections counts as character data; entity references arrive resolved.
//
// A handle points into its document: it must not outlive it, and a document with handles in use
// must not be moved. Documents handed out by the parser are shared (std::shared_ptr<const
// KLDocument>): hold that, or the response holding it, while reading.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/base/Value.h"
#include "Platform/xml/XmlParser.h"

class KLDocument;

// Storage a document may take. Offsets are 32-bit; a document that would need more is a failed
// build (the tree built so far is kept, as for any other error).
struct KLDocumentCapacity {
  size_t maxTextBytes = std::numeric_limits<uint32_t>::max() - 1;
  size_t maxElements = std::numeric_limits<uint32_t>::max() - 1;
  size_t maxAttributes = std::numeric_limits<uint32_t>::max() - 1;
};

// Nothing, a node, a node's list of children, a node's attribute dictionary, or a string. Cheap to
// copy; two handles are equal when they denote the same thing of the same document.
class KLDocumentObject {
 public:
  enum class Kind : uint8_t { Nothing, Node, NodeList, Attributes, String };

  class NodeIterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = KLDocumentObject;
    using difference_type = std::ptrdiff_t;
    using reference = KLDocumentObject;
    using pointer = void;

    NodeIterator() = default;
    KLDocumentObject operator*() const { return KLDocumentObject(document_, Kind::Node, element_); }
    NodeIterator& operator++();
    NodeIterator operator++(int) {
      NodeIterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const NodeIterator& other) const { return remaining_ == other.remaining_; }

   private:
    friend class KLDocumentObject;
    NodeIterator(const KLDocument* document, uint32_t element, uint32_t remaining)
        : document_(document), element_(element), remaining_(remaining) {}
    const KLDocument* document_ = nullptr;
    uint32_t element_ = 0;
    uint32_t remaining_ = 0;
  };

  KLDocumentObject() = default;

  Kind kind() const { return kind_; }
  explicit operator bool() const { return kind_ != Kind::Nothing; }
  bool isNode() const { return kind_ == Kind::Node; }
  bool isNodeList() const { return kind_ == Kind::NodeList; }
  bool isAttributes() const { return kind_ == Kind::Attributes; }
  bool isString() const { return kind_ == Kind::String; }

  // The text of a string; nullopt for anything else.
  std::optional<std::string_view> string() const;
  // The element name of a node; empty for anything else.
  std::string_view elementName() const;

  // One step down from a node; nothing from anything else, and when the node has no such thing.
  // The first child node with that element name:
  KLDocumentObject child(std::string_view elementName) const;
  // The string value of the attribute with that name:
  KLDocumentObject attribute(std::string_view name) const;
  // The entry "@elementName", "@attributes", "@children" or "@contents":
  KLDocumentObject entry(std::string_view key) const;

  // The nodes of a list; no nodes for anything else. size() counts them.
  NodeIterator begin() const;
  NodeIterator end() const { return NodeIterator(document_, 0, 0); }
  size_t size() const;

  // The same shape as property-list values: a node is a dictionary with the entries listed in
  // KLDocument.h, a list an array of them, attributes a dictionary of strings; nothing is null.
  base::Value toValue() const;

  bool operator==(const KLDocumentObject&) const = default;

 private:
  friend class KLDocument;
  KLDocumentObject(const KLDocument* document, Kind kind, uint32_t first, uint32_t second = 0)
      : document_(document), first_(first), second_(second), kind_(kind) {}

  const KLDocument* document_ = nullptr;
  // Node, NodeList, Attributes: the element's index. String: offset and length in the text.
  uint32_t first_ = 0;
  uint32_t second_ = 0;
  Kind kind_ = Kind::Nothing;
};

class KLDocument {
 public:
  inline static const std::string kElementName = "@elementName";
  inline static const std::string kAttributes = "@attributes";
  inline static const std::string kChildren = "@children";
  inline static const std::string kContents = "@contents";

  using Capacity = KLDocumentCapacity;

  struct BuildResult;

  // Builds the document of bytes. After an error the document holds what was built up to that
  // point, in which the elements still open have no "@contents"; it is empty when the bytes held
  // no element.
  static BuildResult build(std::string_view bytes, const xml::Limits& limits = {},
                           const Capacity& capacity = {});
  static BuildResult build(std::span<const uint8_t> bytes, const xml::Limits& limits = {},
                           const Capacity& capacity = {});

  KLDocument() = default;
  KLDocument(KLDocument&&) noexcept = default;
  KLDocument& operator=(KLDocument&&) noexcept = default;
  KLDocument(const KLDocument&) = delete;
  KLDocument& operator=(const KLDocument&) = delete;

  bool empty() const { return elements_.empty(); }
  size_t elementCount() const { return elements_.size(); }
  // The root node; nothing when the document is empty.
  KLDocumentObject root() const;
  // The root node as a property-list value; null when the document is empty.
  base::Value toValue() const { return root().toValue(); }

 private:
  friend class KLDocumentObject;
  friend class KLDocumentBuilder;

  static constexpr uint32_t kNoContents = std::numeric_limits<uint32_t>::max();

  struct TextRange {
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  struct Element {
    TextRange name;
    TextRange contents{0, kNoContents};
    uint32_t firstAttribute = 0;
    uint32_t attributeCount = 0;
    // Children follow their parent: the first is the next element, each further one begins where
    // the subtree of the one before ends.
    uint32_t childCount = 0;
    // One past the last element of this element's subtree.
    uint32_t subtreeEnd = 0;
  };
  struct Attribute {
    TextRange name;
    TextRange value;
  };

  std::string_view text(TextRange range) const {
    return std::string_view(text_).substr(range.offset, range.length);
  }
  base::Value nodeValue(uint32_t element) const;
  base::Value attributesValue(uint32_t element) const;

  std::string text_;
  std::vector<Element> elements_;
  std::vector<Attribute> attributes_;
};

struct KLDocument::BuildResult {
  KLDocument document;
  std::optional<xml::Error> error;
};
