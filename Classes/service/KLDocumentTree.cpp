#include "Classes/service/KLDocumentTree.h"

#include <iterator>
#include <vector>

namespace KLDocumentTree {

namespace {

// Room made when an element gets its first child; leaves, the most common nodes, get none.
constexpr size_t kInitialChildCapacity = 10;

// Every node starts as a copy of one blank node: copying a map clones its shape, which is quicker
// than inserting the keys one by one. "@contents" is added when the element's end tag is seen.
base::Dictionary blankNode() {
  return base::Dictionary{
      {kAttributes, base::Dictionary()}, {kChildren, base::Array()}, {kElementName, std::string()}};
}

class TreeBuilder final : public xml::Handler {
 public:
  base::Value takeRoot() {
    if (auto* node = root_.dictionary()) node->erase(kContents);
    return std::move(root_);
  }

  void startElement(std::string_view name, std::span<const xml::Attribute> attributes) override {
    base::Dictionary* node;
    if (open_.empty()) {
      if (!root_.isNull()) return;  // never happens: a document has one root element
      root_ = base::Value(blank_);
      node = root_.dictionary();
    } else {
      // Growing the list moves earlier siblings, which are closed; a moved map keeps its entries
      // where they are, so the pointers held for open elements stay valid.
      base::Array& siblings = *open_.back().children;
      if (siblings.empty()) siblings.reserve(kInitialChildCapacity);
      node = siblings.emplace_back(blank_).dictionary();
    }

    // The keys in their sorted order: "@attributes", "@children", "@elementName".
    auto entry = node->begin();
    base::Dictionary& attributeValues = *entry->second.dictionary();
    for (const auto& attribute : attributes)
      attributeValues.emplace_hint(attributeValues.end(), std::string(attribute.name),
                                   std::string(attribute.value));
    base::Array* children = (++entry)->second.array();
    (++entry)->second = base::Value(std::string(name));

    open_.push_back({node, children});
    characters_.clear();
  }

  void endElement(std::string_view) override {
    if (open_.empty()) return;
    base::Dictionary& node = *open_.back().node;
    // "@contents" sorts just before "@elementName", the last key.
    node.emplace_hint(std::prev(node.end()), kContents, characters_);
    characters_.clear();
    open_.pop_back();
  }

  void characters(std::string_view text) override { characters_.append(text); }
  void cdata(std::string_view text) override { characters_.append(text); }

 private:
  struct Open {
    base::Dictionary* node;
    base::Array* children;
  };
  const base::Dictionary blank_ = blankNode();
  base::Value root_;
  std::vector<Open> open_;
  std::string characters_;
};

}  // namespace

BuildResult build(std::string_view bytes, const xml::Limits& limits) {
  TreeBuilder builder;
  auto error = xml::parse(bytes, builder, limits);
  return BuildResult{builder.takeRoot(), std::move(error)};
}

}  // namespace KLDocumentTree
