#include "Classes/service/KLDocument.h"

#include <algorithm>

// Fills a document from the events of one parse. The character data since the last start or end
// tag is appended to the text buffer as it arrives: an end tag makes it the element's contents, a
// start tag drops it again.
class KLDocumentBuilder final : public xml::Handler {
 public:
  KLDocumentBuilder(KLDocument& document, const KLDocument::Capacity& capacity, size_t inputSize)
      : document_(document),
        text_(document.text_),
        elements_(document.elements_),
        maxTextBytes_(std::min<size_t>(capacity.maxTextBytes, kMaxIndex)),
        maxElements_(std::min<size_t>(capacity.maxElements, kMaxIndex)),
        maxAttributes_(std::min<size_t>(capacity.maxAttributes, kMaxIndex)) {
    // Names, attribute values and contents are mostly copies of the input's own bytes.
    text_.reserve(std::min(inputSize, maxTextBytes_));
    elements_.reserve(std::min(inputSize / 64, maxElements_));
  }

  bool full() const { return full_; }

  void startElement(std::string_view name, std::span<const xml::Attribute> attributes) override {
    if (full_) return;
    if (open_.empty() && !elements_.empty()) return;  // never happens: a document has one root element
    text_.resize(charactersStart_);

    size_t textNeeded = name.size();
    for (const auto& attribute : attributes) textNeeded += attribute.name.size() + attribute.value.size();
    if (elements_.size() >= maxElements_ ||
        attributes.size() > maxAttributes_ - document_.attributes_.size() ||
        textNeeded > maxTextBytes_ - text_.size()) {
      full_ = true;
      return;
    }

    auto index = static_cast<uint32_t>(elements_.size());
    KLDocument::Element& element = elements_.emplace_back();
    element.name = append(name);
    element.firstAttribute = static_cast<uint32_t>(document_.attributes_.size());
    element.attributeCount = static_cast<uint32_t>(attributes.size());
    for (const auto& attribute : attributes)
      document_.attributes_.push_back({append(attribute.name), append(attribute.value)});
    if (!open_.empty()) ++elements_[open_.back()].childCount;
    open_.push_back(index);
    charactersStart_ = text_.size();
  }

  void endElement(std::string_view) override {
    if (full_ || open_.empty()) return;
    uint32_t index = open_.back();
    open_.pop_back();
    KLDocument::Element& element = elements_[index];
    element.subtreeEnd = static_cast<uint32_t>(elements_.size());
    if (index == 0)
      text_.resize(charactersStart_);  // the root node has no contents
    else
      element.contents = {static_cast<uint32_t>(charactersStart_),
                          static_cast<uint32_t>(text_.size() - charactersStart_)};
    charactersStart_ = text_.size();
  }

  void characters(std::string_view text) override { collect(text); }
  void cdata(std::string_view text) override { collect(text); }

  // Closes the subtrees of the elements left open by an error, which keep no contents.
  void finish() {
    for (uint32_t index : open_) elements_[index].subtreeEnd = static_cast<uint32_t>(elements_.size());
    open_.clear();
    text_.resize(charactersStart_);
  }

 private:
  static constexpr size_t kMaxIndex = std::numeric_limits<uint32_t>::max() - 1;

  void collect(std::string_view text) {
    if (full_) return;
    if (text.size() > maxTextBytes_ - text_.size()) {
      full_ = true;
      return;
    }
    text_.append(text);
  }

  KLDocument::TextRange append(std::string_view text) {
    KLDocument::TextRange range{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(text.size())};
    text_.append(text);
    return range;
  }

  KLDocument& document_;
  std::string& text_;
  std::vector<KLDocument::Element>& elements_;
  const size_t maxTextBytes_;
  const size_t maxElements_;
  const size_t maxAttributes_;
  std::vector<uint32_t> open_;
  size_t charactersStart_ = 0;
  bool full_ = false;
};

KLDocument::BuildResult KLDocument::build(std::string_view bytes, const xml::Limits& limits,
                                          const Capacity& capacity) {
  BuildResult result;
  KLDocumentBuilder builder(result.document, capacity, bytes.size());
  result.error = xml::parse(bytes, builder, limits);
  builder.finish();
  if (builder.full()) result.error = xml::Error{"the document needs more storage than allowed"};
  return result;
}

KLDocument::BuildResult KLDocument::build(std::span<const uint8_t> bytes, const xml::Limits& limits,
                                          const Capacity& capacity) {
  return build(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), limits, capacity);
}

KLDocumentObject KLDocument::root() const {
  if (elements_.empty()) return {};
  return KLDocumentObject(this, KLDocumentObject::Kind::Node, 0);
}

base::Value KLDocument::attributesValue(uint32_t element) const {
  const Element& owner = elements_[element];
  base::Dictionary values;
  for (uint32_t i = owner.firstAttribute; i < owner.firstAttribute + owner.attributeCount; ++i)
    values.emplace(std::string(text(attributes_[i].name)), std::string(text(attributes_[i].value)));
  return values;
}

// Without recursion, however deep the subtree: its elements follow it, each after its parent, so
// building them from the last to the first finds every child's value already made.
base::Value KLDocument::nodeValue(uint32_t element) const {
  const uint32_t end = elements_[element].subtreeEnd;
  std::vector<base::Value> values(end - element);
  for (uint32_t index = end; index-- > element;) {
    const Element& node = elements_[index];
    base::Array children;
    children.reserve(node.childCount);
    for (uint32_t child = index + 1, n = 0; n < node.childCount; ++n, child = elements_[child].subtreeEnd)
      children.push_back(std::move(values[child - element]));
    base::Dictionary entries{{kElementName, std::string(text(node.name))},
                             {kAttributes, attributesValue(index)},
                             {kChildren, std::move(children)}};
    if (node.contents.length != kNoContents) entries.emplace(kContents, std::string(text(node.contents)));
    values[index - element] = std::move(entries);
  }
  return std::move(values.front());
}
