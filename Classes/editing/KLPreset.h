#pragma once
// Presets: named, ready-made recipes of edit operations, one resource file NAME.preset each.
//
//   <preset name="PresetVintage" thumbnail="Vintage-thumbnail.png" priority="90">
//     <operation name="saturation" amount="0.7"/>
//     <operation name="composite" color="#e8c890" blendMode="overlay" opacity="0.4"/>
//     <operation name="tile">
//       <operation group="topLeft" name="tint" hue="0.5"/>
//     </operation>
//   </preset>
//
// `name` is a key of the "Localized" table, `thumbnail` the resource name of the strip's picture,
// `priority` (optional, larger first) the order of the list. Each `operation` names its kind and
// carries the kind's attributes; operations nested in a tile name the quarter they belong to with
// `group` (topLeft, topRight, bottomRight, bottomLeft).
//
// A preset keeps the descriptions, not operations: operations() makes new operation objects every time,
// so a preset applied twice shares nothing. Reading a file converts every description once to check
// it: a number that is not finite or lies outside its kind's range, a colour that is not "#rrggbb", an
// unknown frame, or operations that would blow the picture up refuse the whole file with a sentence
// saying why. An operation of an unknown kind is logged ("unhandled operation: NAME") and left out,
// as is a nested operation without its group.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Classes/editing/KLEditOperation.h"
#include "Platform/base/ErrorOr.h"
#include "Platform/gfx/Image.h"

// One `operation` element: its attributes, and the descriptions nested in it by group name.
struct KLOperationInfo {
  std::map<std::string, std::string, std::less<>> attributes;
  std::map<std::string, std::vector<KLOperationInfo>, std::less<>> groups;

  const std::string* attribute(std::string_view name) const;
};

class KLPreset {
 public:
  explicit KLPreset(gfx::ImageRef thumbnail = nullptr) : thumbnailImage_(std::move(thumbnail)) {}

  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  uint32_t priority() const { return priority_; }
  void setPriority(uint32_t priority) { priority_ = priority; }
  const gfx::ImageRef& thumbnailImage() const { return thumbnailImage_; }
  void setThumbnailImage(gfx::ImageRef image) { thumbnailImage_ = std::move(image); }
  const std::string& thumbnailName() const { return thumbnailName_; }
  void setThumbnailName(std::string name) { thumbnailName_ = std::move(name); }

  void addOperationInfo(KLOperationInfo info) { operationInfo_.push_back(std::move(info)); }
  const std::vector<KLOperationInfo>& operationInfo() const { return operationInfo_; }

  // New operations, one per top-level description; descriptions that give none are skipped.
  std::vector<std::unique_ptr<KLEditOperation>> operations() const;
  // Renders the preset into the context as saving does: every operation's apply(), then its
  // applyFinal(), at `scale` (the context's size over the full-size photo's).
  void applyTo(KLBitmapContext& context, float scale) const;
  // The operation a description stands for: nullptr for an unknown kind (logged), an Error for values
  // a preset may not hold.
  static base::ErrorOr<std::unique_ptr<KLEditOperation>> operationFromInfo(const KLOperationInfo& info);
  // A group of the converted descriptions (those that give none left out).
  static base::ErrorOr<std::unique_ptr<KLEditOperation>> operationFromGroup(
      const std::vector<KLOperationInfo>& infos);

 private:
  std::string identifier_;
  std::string name_;
  uint32_t priority_ = 0;
  gfx::ImageRef thumbnailImage_;
  std::string thumbnailName_;
  std::vector<KLOperationInfo> operationInfo_;
};

class KLPresetReader {
 public:
  explicit KLPresetReader(std::string path) : path_(std::move(path)) {}
  // The preset, or an Error naming the file and what is wrong with it.
  base::ErrorOr<std::shared_ptr<KLPreset>> parse();
  static base::ErrorOr<std::shared_ptr<KLPreset>> parseDocument(std::string_view document,
                                                                const std::string& identifier);

 private:
  std::string path_;
};

// Every preset among the resources, largest priority first (then by identifier). Files that cannot be
// used are left out and logged.
class KLPresetList {
 public:
  KLPresetList() { loadPresets(); }
  void loadPresets();
  size_t numberOfPresets() const { return presets_.size(); }
  // nullptr when index is out of range.
  std::shared_ptr<const KLPreset> presetAtIndex(size_t index) const;
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::vector<std::shared_ptr<const KLPreset>> presets_;
  std::vector<std::string> problems_;
};
