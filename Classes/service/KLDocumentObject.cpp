/*
 * Implements the handle operations on a built document. A handle holds the document pointer plus
 * an element index, or for a string an offset and length into the text buffer. Each query reads
 * the flat element array directly. Children are reached by starting at the element after the
 * parent and jumping from each child to its subtreeEnd, so grandchildren are never visited.
 * NodeIterator and child() share this stepping, and a query on the wrong kind returns nothing,
 * nullopt, empty or zero.
 */
#include "Classes/service/KLDocument.h"

KLDocumentObject::NodeIterator& KLDocumentObject::NodeIterator::operator++() {
  // Jumps over the current child's whole subtree to its next sibling: with children at 1
  // (subtreeEnd 4) and 4, stepping from 1 lands on 4.
  element_ = document_->elements_[element_].subtreeEnd;
  // Iterators compare only by remaining, so this equals end() after childCount steps whatever
  // element_ holds.
  --remaining_;
  return *this;
}

std::optional<std::string_view> KLDocumentObject::string() const {
  if (kind_ != Kind::String) return std::nullopt;
  return document_->text({first_, second_});
}

std::string_view KLDocumentObject::elementName() const {
  if (kind_ != Kind::Node) return {};
  return document_->text(document_->elements_[first_].name);
}

KLDocumentObject KLDocumentObject::child(std::string_view elementName) const {
  if (kind_ != Kind::Node) return {};
  const auto& elements = document_->elements_;
  uint32_t child = first_ + 1;
  // Returns the first match in document order; later siblings of the same name are reached only
  // through "@children".
  for (uint32_t n = elements[first_].childCount; n > 0; --n, child = elements[child].subtreeEnd)
    if (document_->text(elements[child].name) == elementName) return {document_, Kind::Node, child};
  return {};
}

KLDocumentObject KLDocumentObject::attribute(std::string_view name) const {
  if (kind_ != Kind::Node) return {};
  const KLDocument::Element& element = document_->elements_[first_];
  for (uint32_t i = element.firstAttribute; i < element.firstAttribute + element.attributeCount; ++i) {
    const KLDocument::Attribute& attribute = document_->attributes_[i];
    if (document_->text(attribute.name) == name)
      return {document_, Kind::String, attribute.value.offset, attribute.value.length};
  }
  return {};
}

KLDocumentObject KLDocumentObject::entry(std::string_view key) const {
  if (kind_ != Kind::Node) return {};
  const KLDocument::Element& element = document_->elements_[first_];
  if (key == KLDocument::kContents) {
    // The root and elements left open give nothing rather than an empty string.
    if (element.contents.length == KLDocument::kNoContents) return {};
    return {document_, Kind::String, element.contents.offset, element.contents.length};
  }
  // List and attribute handles keep the owner's index; their nodes or values are read only when
  // iterated or converted.
  if (key == KLDocument::kChildren) return {document_, Kind::NodeList, first_};
  if (key == KLDocument::kAttributes) return {document_, Kind::Attributes, first_};
  if (key == KLDocument::kElementName)
    return {document_, Kind::String, element.name.offset, element.name.length};
  return {};
}

KLDocumentObject::NodeIterator KLDocumentObject::begin() const {
  if (kind_ != Kind::NodeList) return end();
  return NodeIterator(document_, first_ + 1, document_->elements_[first_].childCount);
}

size_t KLDocumentObject::size() const {
  return kind_ == Kind::NodeList ? document_->elements_[first_].childCount : 0;
}

base::Value KLDocumentObject::toValue() const {
  switch (kind_) {
    case Kind::Nothing:
      return {};
    case Kind::Node:
      // nodeValue builds the subtree without recursion, however deep it is.
      return document_->nodeValue(first_);
    case Kind::NodeList: {
      base::Array nodes;
      nodes.reserve(size());
      for (KLDocumentObject node : *this) nodes.push_back(node.toValue());
      return nodes;
    }
    case Kind::Attributes:
      return document_->attributesValue(first_);
    case Kind::String:
      // The kind is String here, so string() holds a value.
      return std::string(*string());
  }
  return {};
}
