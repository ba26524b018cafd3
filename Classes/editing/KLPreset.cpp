#include "Classes/editing/KLPreset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "Classes/editing/KLAdjustmentOperations.h"
#include "Classes/editing/KLCompositingOperations.h"
#include "Classes/editing/KLEditingLog.h"
#include "Classes/editing/KLFrame.h"
#include "Classes/editing/KLGeometricOperations.h"
#include "Classes/editing/KLResourceFile.h"
#include "Classes/imaging/KLColorStrings.h"
#include "Classes/imaging/KLResourceImage.h"
#include "Platform/base/Localized.h"
#include "Platform/base/Resources.h"

namespace {

// Operations one preset may hold, nested ones included.
constexpr size_t kMostOperations = 64;
// A preset may grow a 1000 x 1000 picture, at any step and in any tile quarter, to at most this side.
constexpr float kProbeSide = 1000;
constexpr float kLargestGrownSide = 4096;

std::string kindOf(const KLOperationInfo& info) {
  const std::string* name = info.attribute("name");
  return name ? *name : std::string();
}

// The number attribute `name`: 0 when absent; an Error when it is not a number in lowest..highest.
base::ErrorOr<float> numberIn(const KLOperationInfo& info, std::string_view name, float lowest,
                              float highest) {
  const std::string* text = info.attribute(name);
  if (!text) return 0.0f;
  const std::optional<float> value = KLParseNumber(*text);
  if (!value || *value < lowest || *value > highest) {
    char range[80];
    std::snprintf(range, sizeof range, "a number from %g to %g", double(lowest), double(highest));
    return base::Error("the " + kindOf(info) + " operation's " + std::string(name) + " takes " + range +
                       ", not '" + *text + "'");
  }
  return *value;
}

base::ErrorOr<std::optional<gfx::Color>> colorOf(const KLOperationInfo& info) {
  const std::string* text = info.attribute("color");
  if (!text) return std::optional<gfx::Color>();
  std::optional<gfx::Color> color = ParseColorString(*text);
  if (!color || text->find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
    return base::Error("the " + kindOf(info) + " operation's colour '" + *text + "' is not #rrggbb");
  return color;
}

template <typename Operation>
base::ErrorOr<std::unique_ptr<KLEditOperation>> withAmount(const KLOperationInfo& info, float lowest,
                                                           float highest) {
  KL_TRY(float amount, numberIn(info, "amount", lowest, highest));
  auto operation = std::make_unique<Operation>();
  operation->setAmount(amount);
  return std::unique_ptr<KLEditOperation>(std::move(operation));
}

base::ErrorOr<std::unique_ptr<KLEditOperation>> makeComposite(const KLOperationInfo& info) {
  auto operation = std::make_unique<KLCompositeOperation>();
  const std::string* blendMode = info.attribute("blendMode");
  operation->setBlendMode(blendMode && *blendMode == "overlay" ? gfx::BlendMode::Overlay
                                                               : gfx::BlendMode::Normal);
  KL_TRY(std::optional<gfx::Color> color, colorOf(info));
  operation->setColor(color);
  const std::string* mode = info.attribute("mode");
  operation->setCompositeMode(mode && *mode == "fill" ? KLCompositeMode::Fill : KLCompositeMode::Tile);
  // A missing image leaves the composite without one (the preset loads; its loading logs it).
  if (const std::string* image = info.attribute("image")) operation->setImage(klUncachedImageNamed(*image));
  if (operation->image()) {
    const std::string& image = *info.attribute("image");
    const gfx::Size size = operation->image()->size();
    if (size.width > KLFrameLargestSide || size.height > KLFrameLargestSide)
      return base::Error("the composite operation's image " + image + " is too large");
    if (operation->compositeMode() == KLCompositeMode::Tile &&
        (size.width < KLSmallestTexture || size.height < KLSmallestTexture))
      return base::Error("the composite operation's texture " + image + " is smaller than " +
                         std::to_string(int(KLSmallestTexture)) + " x " +
                         std::to_string(int(KLSmallestTexture)) + " pixels");
  }
  KL_TRY(float opacity, numberIn(info, "opacity", 0, 1));
  operation->setOpacity(opacity);
  return std::unique_ptr<KLEditOperation>(std::move(operation));
}

base::ErrorOr<std::unique_ptr<KLEditOperation>> makeTint(const KLOperationInfo& info) {
  KL_TRY(float hue, numberIn(info, "hue", 0, 6));
  auto operation = std::make_unique<KLTintOperation>();
  operation->setHue(hue);
  return std::unique_ptr<KLEditOperation>(std::move(operation));
}

base::ErrorOr<std::unique_ptr<KLEditOperation>> makeTile(const KLOperationInfo& info) {
  static constexpr std::pair<const char*, KLTileOperation::Quarter> kQuarters[] = {
      {"topLeft", KLTileOperation::TopLeft},
      {"topRight", KLTileOperation::TopRight},
      {"bottomRight", KLTileOperation::BottomRight},
      {"bottomLeft", KLTileOperation::BottomLeft},
  };
  auto operation = std::make_unique<KLTileOperation>();
  for (const auto& [group, quarter] : kQuarters) {
    const auto found = info.groups.find(std::string_view(group));
    KL_TRY(std::unique_ptr<KLEditOperation> member,
           KLPreset::operationFromGroup(found == info.groups.end() ? std::vector<KLOperationInfo>()
                                                                   : found->second));
    operation->setOperation(quarter, std::move(member));
  }
  for (const auto& entry : info.groups) {
    const std::string& group = entry.first;
    if (std::none_of(std::begin(kQuarters), std::end(kQuarters),
                     [&](const auto& q) { return group == q.first; }))
      KLEditingLog("tile: no quarter named '" + group + "'; its operations are left out");
  }
  return std::unique_ptr<KLEditOperation>(std::move(operation));
}

base::ErrorOr<std::unique_ptr<KLEditOperation>> makeFrame(const KLOperationInfo& info) {
  const std::string* name = info.attribute("frame");
  if (!name || name->empty()) return base::Error("the frame operation names no frame");
  // An unknown or unusable frame gives an operation that changes nothing (its loading logs it).
  std::shared_ptr<const KLFrame> frame = KLFrame::frameWithName(*name);
  return std::unique_ptr<KLEditOperation>(std::make_unique<KLFrameOperation>(std::move(frame)));
}

base::ErrorOr<std::unique_ptr<KLEditOperation>> makeBorder(const KLOperationInfo& info) {
  KL_TRY(std::optional<gfx::Color> color, colorOf(info));
  if (!color) return base::Error("the border operation has no colour");
  auto operation = std::make_unique<KLBorderOperation>();
  operation->setColor(*color);
  return std::unique_ptr<KLEditOperation>(std::move(operation));
}

using Maker = base::ErrorOr<std::unique_ptr<KLEditOperation>> (*)(const KLOperationInfo&);

template <typename Operation>
base::ErrorOr<std::unique_ptr<KLEditOperation>> plain(const KLOperationInfo&) {
  return std::unique_ptr<KLEditOperation>(std::make_unique<Operation>());
}

// The kinds, in the order they are looked up, with the ranges a preset may use.
constexpr std::pair<std::string_view, Maker> kKinds[] = {
    {"saturation", [](const KLOperationInfo& i) { return withAmount<KLSaturationOperation>(i, 0, 4); }},
    {"contrast", [](const KLOperationInfo& i) { return withAmount<KLContrastOperation>(i, 0, 4); }},
    {"softfocus", [](const KLOperationInfo& i) { return withAmount<KLSoftFocusOperation>(i, 0, 254); }},
    {"composite", makeComposite},
    {"tint", makeTint},
    {"square", plain<KLSquareOperation>},
    {"tile", makeTile},
    {"frame", makeFrame},
    {"ghost", plain<KLGhostOperation>},
    {"vignette", plain<KLVignetteOperation>},
    {"border", makeBorder},
    {"scale", [](const KLOperationInfo& i) { return withAmount<KLScaleOperation>(i, 0.05f, 4); }},
    {"exposure", [](const KLOperationInfo& i) { return withAmount<KLExposureOperation>(i, -64, 64); }},
    {"sketch", [](const KLOperationInfo& i) { return withAmount<KLSketchOperation>(i, 0, 7); }},
};

// Why the operation would make a picture of `size` too large (at any step, in any tile quarter);
// empty when it stays within bounds. `size` becomes the size after it.
std::string checkGrowth(const KLEditOperation& operation, gfx::Size& size) {
  if (const auto* group = dynamic_cast<const KLGroupOperation*>(&operation)) {
    for (const auto& member : group->operations())
      if (std::string problem = checkGrowth(*member, size); !problem.empty()) return problem;
    return {};
  }
  if (const auto* tile = dynamic_cast<const KLTileOperation*>(&operation)) {
    for (int q = 0; q < 4; ++q) {
      gfx::Size quarter = size;
      if (const KLEditOperation* member = tile->operation(KLTileOperation::Quarter(q)))
        if (std::string problem = checkGrowth(*member, quarter); !problem.empty()) return problem;
    }
  }
  size = operation.applyToSize(size);
  // A whole-image frame sets the size itself, within the frames' own limit.
  const auto* frame = dynamic_cast<const KLFrameOperation*>(&operation);
  const float largest =
      frame && frame->frame() && frame->frame()->isWholeImage() ? KLFrameLargestSide : kLargestGrownSide;
  if (!(size.width <= largest && size.height <= largest))
    return "its operations would make a 1000 x 1000 photo far larger";
  if (!(size.width >= 1 && size.height >= 1)) return "its operations would leave nothing of the photo";
  return {};
}

// One line for every image or frame the descriptions name that cannot be had: the preset loads
// without them.
void logMissingResources(const std::string& file, const std::vector<KLOperationInfo>& infos) {
  for (const KLOperationInfo& info : infos) {
    const std::string kind = kindOf(info);
    if (const std::string* image = info.attribute("image");
        kind == "composite" && image && !klUncachedImageNamed(*image))
      KLEditingLog(file + ": no picture " + *image + "; the composite draws without it");
    if (const std::string* frame = info.attribute("frame");
        kind == "frame" && frame && !frame->empty() && !KLFrame::frameWithName(*frame))
      KLEditingLog(file + ": no usable frame named '" + *frame + "'; the frame operation changes nothing");
    for (const auto& [group, members] : info.groups) logMissingResources(file, members);
  }
}

size_t countOperations(const std::vector<KLOperationInfo>& infos) {
  size_t count = infos.size();
  for (const KLOperationInfo& info : infos)
    for (const auto& [group, members] : info.groups) count += countOperations(members);
  return count;
}

class PresetHandler : public xml::Handler {
 public:
  explicit PresetHandler(std::string identifier) : identifier_(std::move(identifier)) {}

  void startElement(std::string_view name, std::span<const xml::Attribute> attributes) override {
    ++depth_;
    if (!problem_.empty()) return;
    if (name == "preset") return startPreset(attributes);
    if (name != "operation") return;
    if (!preset_) return fail("an operation outside the preset element");
    Open open;
    for (const xml::Attribute& attribute : attributes)
      open.info.attributes.emplace(std::string(attribute.name), std::string(attribute.value));
    if (!open_.empty()) {
      const std::string* group = open.info.attribute("group");
      open.group = group ? *group : std::string();
      if (open.group.empty() || open_.back().rejected) {
        if (!open_.back().rejected)
          KLEditingLog(identifier_ + ".preset: the operation " + kindOf(open.info) +
                       " nested without a group is left out");
        open.rejected = true;
      }
    }
    open_.push_back(std::move(open));
  }

  void endElement(std::string_view name) override {
    --depth_;
    if (!problem_.empty() || name != "operation" || open_.empty()) return;
    Open closed = std::move(open_.back());
    open_.pop_back();
    if (closed.rejected) return;
    if (open_.empty())
      preset_->addOperationInfo(std::move(closed.info));
    else
      open_.back().info.groups[closed.group].push_back(std::move(closed.info));
  }

  base::ErrorOr<std::shared_ptr<KLPreset>> result() {
    const std::string file = identifier_ + ".preset";
    if (!problem_.empty()) return base::Error(file + ": " + problem_);
    if (!preset_) return base::Error(file + " holds no preset element");
    if (countOperations(preset_->operationInfo()) > kMostOperations)
      return base::Error(file + ": more than " + std::to_string(kMostOperations) + " operations");
    logMissingResources(file, preset_->operationInfo());
    // Every description converted once: what the preset would do is checked before it is listed.
    gfx::Size size{kProbeSide, kProbeSide};
    for (const KLOperationInfo& info : preset_->operationInfo()) {
      auto operation = KLPreset::operationFromInfo(info);
      if (!operation) return base::Error(file + ": " + operation.error().message());
      if (!*operation) continue;
      if (std::string problem = checkGrowth(**operation, size); !problem.empty())
        return base::Error(file + ": " + problem);
    }
    return preset_;
  }

 private:
  struct Open {
    KLOperationInfo info;
    std::string group;
    bool rejected = false;
  };

  void startPreset(std::span<const xml::Attribute> attributes) {
    if (preset_ || depth_ != 1) return fail("the preset element is not the document's, or not its only one");
    const std::string thumbnail(KLAttributeNamed(attributes, "thumbnail").value_or(""));
    preset_ = std::make_shared<KLPreset>(klUncachedImageNamed(thumbnail));
    preset_->setIdentifier(identifier_);
    preset_->setThumbnailName(thumbnail);
    preset_->setName(
        base::localized(std::string(KLAttributeNamed(attributes, "name").value_or(identifier_))));
    if (auto priority = KLAttributeNamed(attributes, "priority")) {
      const std::optional<float> value = KLParseNumber(*priority);
      if (!value || *value < 0 || *value > 1e6f || *value != std::trunc(*value))
        return fail("the priority '" + std::string(*priority) + "' is not a whole number from 0 to 1000000");
      preset_->setPriority(uint32_t(*value));
    }
  }

  void fail(std::string problem) {
    if (problem_.empty()) problem_ = std::move(problem);
  }

  std::string identifier_;
  std::shared_ptr<KLPreset> preset_;
  std::vector<Open> open_;
  std::string problem_;
  int depth_ = 0;
};

}  // namespace

const std::string* KLOperationInfo::attribute(std::string_view name) const {
  const auto found = attributes.find(name);
  return found == attributes.end() ? nullptr : &found->second;
}

// --- KLPreset

base::ErrorOr<std::unique_ptr<KLEditOperation>> KLPreset::operationFromInfo(const KLOperationInfo& info) {
  const std::string kind = kindOf(info);
  for (const auto& [name, make] : kKinds)
    if (kind == name) return make(info);
  KLEditingLog("unhandled operation: " + kind);
  return std::unique_ptr<KLEditOperation>();
}

base::ErrorOr<std::unique_ptr<KLEditOperation>> KLPreset::operationFromGroup(
    const std::vector<KLOperationInfo>& infos) {
  std::vector<std::unique_ptr<KLEditOperation>> members;
  for (const KLOperationInfo& info : infos) {
    KL_TRY(std::unique_ptr<KLEditOperation> member, operationFromInfo(info));
    if (member) members.push_back(std::move(member));
  }
  auto group = std::make_unique<KLGroupOperation>();
  group->setOperations(std::move(members));
  return std::unique_ptr<KLEditOperation>(std::move(group));
}

std::vector<std::unique_ptr<KLEditOperation>> KLPreset::operations() const {
  std::vector<std::unique_ptr<KLEditOperation>> result;
  for (const KLOperationInfo& info : operationInfo_) {
    auto operation = operationFromInfo(info);
    if (!operation)
      KLEditingLog(identifier_ + ".preset: " + operation.error().message());
    else if (*operation)
      result.push_back(operation.releaseValue());
  }
  return result;
}

void KLPreset::applyTo(KLBitmapContext& context, float scale) const {
  for (const auto& operation : operations()) {
    operation->apply(context, scale);
    operation->applyFinal(context, scale);
  }
}

// --- KLPresetReader

base::ErrorOr<std::shared_ptr<KLPreset>> KLPresetReader::parse() {
  KL_TRY(std::string document, KLReadResourceFile(path_));
  return parseDocument(document, KLResourceIdentifier(path_));
}

base::ErrorOr<std::shared_ptr<KLPreset>> KLPresetReader::parseDocument(std::string_view document,
                                                                       const std::string& identifier) {
  PresetHandler handler(identifier);
  xml::Limits limits;
  limits.maxDepth = KLResourceFileMaxDepth;
  if (std::optional<xml::Error> error = xml::parse(document, handler, limits))
    return base::Error(identifier + ".preset, line " + std::to_string(error->line) + ": " + error->message);
  return handler.result();
}

// --- KLPresetList

void KLPresetList::loadPresets() {
  presets_.clear();
  problems_.clear();
  for (const std::string& path : base::resources::pathsForType("preset")) {
    auto preset = KLPresetReader(path).parse();
    if (preset) {
      presets_.push_back(preset.releaseValue());
    } else {
      KLEditingLog(preset.error().message());
      problems_.push_back(preset.error().message());
    }
  }
  std::stable_sort(presets_.begin(), presets_.end(), [](const auto& a, const auto& b) {
    return a->priority() != b->priority() ? a->priority() > b->priority() : a->identifier() < b->identifier();
  });
}

std::shared_ptr<const KLPreset> KLPresetList::presetAtIndex(size_t index) const {
  return index < presets_.size() ? presets_[index] : nullptr;
}
