#include "Classes/service/KLDocumentTree.h"

#include <vector>

namespace KLDocumentTree {

namespace {

class TreeBuilder final : public xml::Handler {
 public:
  base::Value takeRoot() {
    if (auto* node = root_.dictionary()) node->erase(kContents);
    return std::move(root_);
  }

  void startElement(std::string_view name, std::span<const xml::Attribute> attributes) override {
    base::Dictionary attributeValues;
    for (const auto& attribute : attributes)
      attributeValues.insert_or_assign(std::string(attribute.name),
                                       base::Value(std::string(attribute.value)));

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
      siblings.emplace_back(std::move(node));
      placed = siblings.back().dictionary();
    }
    open_.push_back({placed, childList});
    characters_.clear();
  }

  void endElement(std::string_view) override {
    if (open_.empty()) return;
    base::Dictionary& node = *open_.back().node;
    node.insert_or_assign(kContents, base::Value(characters_));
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
