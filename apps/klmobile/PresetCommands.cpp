/*
 * Lists the presets or frames found in the resources and loads one, by identifier, as edit
 * operations for `klmobile edit`. An identifier is checked for folder-free characters before any
 * resource path is looked up.
 */
#include "apps/klmobile/PresetCommands.h"

#include <cstdio>

#include "Classes/editing/KLFrame.h"
#include "Classes/editing/KLPreset.h"
#include "Platform/base/Resources.h"
#include "apps/klmobile/Command.h"

namespace klmobile {

namespace {

// Identifiers are file names without folders: letters, digits, '-' and '_'.
bool isIdentifier(const std::string& text) {
  // Any other byte, '/' and '.' included, is refused: "../x" fails here, while "Film_2" passes.
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

template <typename List, typename At>
int printList(base::ArgsParser& parser, const std::vector<std::string>& args, const List& list, size_t count,
              At at, const char* what) {
  // Arguments are parsed before the list is touched, so a parse that ends the command returns
  // without reading the list.
  if (std::optional<int> status = parseArguments(parser, args)) return *status;
  // An empty list is a failure. The message names the resource folder searched, or says there is
  // none.
  if (count == 0) {
    printError(std::string("no ") + what + " found in the resources (" +
               (base::resources::directory().empty() ? std::string("no resource folder")
                                                     : base::resources::directory()) +
               ")");
    return kExitFailure;
  }
  for (size_t i = 0; i < count; ++i) {
    const auto item = at(list, i);
    // One line per item: the identifier, two spaces, then the name.
    std::printf("%s  %s\n", item->identifier().c_str(), item->name().c_str());
  }
  return kExitSuccess;
}

}  // namespace

int runPresets(base::ArgsParser& parser, const std::vector<std::string>& args) {
  const KLPresetList list;
  return printList(
      parser, args, list, list.numberOfPresets(),
      [](const KLPresetList& l, size_t i) { return l.presetAtIndex(i); }, "presets");
}

int runFrames(base::ArgsParser& parser, const std::vector<std::string>& args) {
  const KLFrameList list;
  return printList(
      parser, args, list, list.numberOfFrames(),
      [](const KLFrameList& l, size_t i) { return l.frameAtIndex(i); }, "frames");
}

base::ErrorOr<std::vector<std::unique_ptr<KLEditOperation>>> presetOperations(const std::string& identifier) {
  const std::optional<std::string> path =
      isIdentifier(identifier) ? base::resources::pathFor(identifier, "preset") : std::nullopt;
  // An unknown identifier and a malformed one get the same message.
  if (!path) return base::Error("no preset '" + identifier + "' (klmobile presets lists them)");
  // KL_TRY hands a failed parse back as this function's error, which runEditCommand reports as a
  // usage error after "--preset ID: ".
  KL_TRY(std::shared_ptr<KLPreset> preset, KLPresetReader(*path).parse());
  return preset->operations();
}

base::ErrorOr<std::unique_ptr<KLEditOperation>> frameOperation(const std::string& identifier) {
  const std::optional<std::string> path =
      isIdentifier(identifier) ? base::resources::pathFor(identifier, "frame") : std::nullopt;
  if (!path) return base::Error("no frame '" + identifier + "' (klmobile frames lists them)");
  KL_TRY(std::shared_ptr<KLFrame> frame, KLFrameReader(*path).parse());
  // The whole frame becomes one operation, which runEditCommand adds after all the others.
  return std::unique_ptr<KLEditOperation>(std::make_unique<KLFrameOperation>(std::move(frame)));
}

}  // namespace klmobile
