// klmobile-thumbnails: renders the thumbnail of every preset and frame among the resources from a
// sample photo, with the editing engine itself, so that each thumbnail shows what its preset or frame
// does. Run by the build; fails (exit 1) when a preset or frame cannot be loaded or rendered.
//
//   klmobile-thumbnails --sample Sample.jpg --full-width 2560 --side 160 -o DIR
//
// The sample stands for the preview of a photo --full-width pixels wide, so borders and frames come
// out as thick as the preview shows them. Each result is scaled so that its longer side is --side
// pixels and written as PNG to DIR under the thumbnail name its file gives.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Classes/editing/KLFrame.h"
#include "Classes/editing/KLPreset.h"
#include "Classes/imaging/KLGraphics.h"
#include "Platform/base/ArgsParser.h"
#include "Platform/base/Files.h"
#include "Platform/base/Paths.h"
#include "Platform/gfx/Codecs.h"

namespace {

bool writeThumbnail(KLBitmapContext& rendered, uint32_t side, const std::string& folder,
                    const std::string& name, const std::string& what) {
  if (name.empty()) {
    std::fprintf(stderr, "klmobile-thumbnails: %s names no thumbnail\n", what.c_str());
    return false;
  }
  const gfx::ImageRef thumbnail = ResizeImage(rendered.detachImage(), side);
  const auto png = gfx::encodePng(*thumbnail);
  const std::string path = base::paths::join(folder, name);
  if (!png || !base::files::writeAtomically(path, *png)) {
    std::fprintf(stderr, "klmobile-thumbnails: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  base::ArgsParser parser("klmobile-thumbnails");
  std::string sample, output;
  float fullWidth = 2560;
  uint32_t side = 160;
  parser.addOption(sample,
                   {.name = "sample", .valueName = "PHOTO", .help = "the sample photo", .required = true});
  parser.addOption(output, {.name = "output",
                            .shortName = 'o',
                            .valueName = "DIR",
                            .help = "where to write the thumbnails",
                            .required = true});
  parser.addOption(fullWidth, {.name = "full-width", .valueName = "PIXELS"},
                   base::args::numberIn(1.0f, 100000.0f, "--full-width takes a number of pixels, not '{}'"));
  parser.addOption(side, {.name = "side", .valueName = "PIXELS"},
                   base::args::integerIn<uint32_t>(16, 1024, "--side takes 16 to 1024 pixels, not '{}'"));
  auto outcome = parser.parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!outcome) {
    std::fprintf(stderr, "%s\n", parser.usageErrorLine(outcome.error().message()).c_str());
    return 2;
  }
  if (*outcome == base::ArgsParser::Outcome::HelpRequested) {
    std::fputs(parser.helpText().c_str(), stdout);
    return 0;
  }

  auto photo = gfx::decodeImageFile(sample);
  if (!photo) {
    std::fprintf(stderr, "klmobile-thumbnails: cannot read %s: %s\n", sample.c_str(),
                 photo.error().message().c_str());
    return 1;
  }
  const std::unique_ptr<KLBitmapContext> original = CreateContextWithImage(**photo);
  const float scale = float(original->width()) / fullWidth;
  if (!base::files::createDirectories(output)) {
    std::fprintf(stderr, "klmobile-thumbnails: cannot make %s\n", output.c_str());
    return 1;
  }

  bool ok = true;
  KLPresetList presets;
  KLFrameList frames;
  for (const std::string& problem : presets.problems())
    std::fprintf(stderr, "klmobile-thumbnails: %s\n", problem.c_str());
  for (const std::string& problem : frames.problems())
    std::fprintf(stderr, "klmobile-thumbnails: %s\n", problem.c_str());
  ok = presets.problems().empty() && frames.problems().empty();
  for (size_t i = 0; i < presets.numberOfPresets(); ++i) {
    const KLPreset& preset = *presets.presetAtIndex(i);
    auto rendered = original->copy();
    preset.applyTo(*rendered, scale);
    ok &= writeThumbnail(*rendered, side, output, preset.thumbnailName(), preset.identifier() + ".preset");
  }
  for (size_t i = 0; i < frames.numberOfFrames(); ++i) {
    const std::shared_ptr<const KLFrame> frame = frames.frameAtIndex(i);
    auto rendered = original->copy();
    KLFrameOperation(frame).apply(*rendered, scale);
    ok &= writeThumbnail(*rendered, side, output, frame->thumbnailName(), frame->identifier() + ".frame");
  }
  return ok ? 0 : 1;
}
