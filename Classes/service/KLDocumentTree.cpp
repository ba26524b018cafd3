#include "Classes/service/KLDocumentTree.h"

#include <iterator>
#include <vector>

namespace KLDocumentTree {

namespace {

// Room made when an element gets its first child; leaves, the most common nodes, get none.
constexpr size_t kInitialChildCapacity = 10;

class TreeBuilder final : public xml::Handler {
 public:
  base::Value takeRoot() {
    if (auto* node = root_.dictionary()) node->erase(kContents);
    return std::move(root_);
  }

  void startElement(std::string_view name, std::span<const xml::Attribute> attributes) override {
    base::Dictionary attributeValues;
    for (const auto& attribute : attributes)
      attributeValues.emplace(std::string(attribute.name), std::string(attribute.value));

    // Keys are inserted in their sorted order, each at the end.
    base::Dictionary node;
    node.emplace_hint(node.end(), kAttributes, std::move(attributeValues));
    auto children = node.emplace_hint(node.end(), kChildren, base::Array());
    node.emplace_hint(node.end(), kElementName, std::string(name));
    base::Array* childList = children->second.array();

    base::Dictionary* placed;
    if (open_.empty()) {
      if (!root_.isNull()) return;  // never happens: a document has one root element
      root_ = base::Value(std::move(node));
      placed = root_.dictionary();
    } else {
      // Growing the list moves earlier siblings, which are closed; a moved dictionary keeps its
      // entries in place, so childList stays valid.
      base::Array& siblings = *open_.back().children;
      if (siblings.empty()) siblings.reserve(kInitialChildCapacity);
      siblings.emplace_back(std::move(node));
      placed = siblings.back().dictionary();
    }
    open_.push_back({placed, childList});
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
