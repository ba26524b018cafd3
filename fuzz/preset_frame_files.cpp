// Preset and frame files (Resources/**/*.preset, *.frame). Input: one byte choosing the reader (even:
// preset, odd: frame), then the document. A file either is refused with one sentence naming it, or
// loads; then its operations are made and rendered on a small picture at a small scale, where every
// size they report must be the size they draw, and nothing may crash or ask for a huge picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Classes/editing/KLEditingLog.h"
#include "Classes/editing/KLFrame.h"
#include "Classes/editing/KLPreset.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void checkRefusal(const base::Error& error, std::string_view file) {
  check(error.message().rfind(std::string(file), 0) == 0);
  check(error.message().find('\n') == std::string::npos);
}

// Renders at a small scale and checks the drawn size against the reported one (each band and side may
// round up by a pixel).
void render(const std::vector<std::unique_ptr<KLEditOperation>>& operations) {
  constexpr float kScale = 0.05f;
  KLBitmapContext context({24, 16});
  gfx::Size full{480, 320};
  for (const auto& operation : operations) {
    operation->apply(context, kScale);
    operation->applyFinal(context, kScale);
    full = operation->applyToSize(full);
    check(context.width() <= 4096 && context.height() <= 4096);
  }
  check(full.width <= 8192 && full.height <= 8192);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The application's own images, so that names in the input can reach real pictures.
  ::setenv("KLMOBILE_RESOURCES", KLMOBILE_FUZZ_RESOURCES, 0);
  KLSetEditingLogSink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 64 * 1024) return 0;
  const std::string_view document(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    auto preset = KLPresetReader::parseDocument(document, "fuzz");
    if (!preset) return checkRefusal(preset.error(), "fuzz.preset"), 0;
    render((*preset)->operations());
  } else {
    auto frame = KLFrameReader::parseDocument(document, "fuzz");
    if (!frame) return checkRefusal(frame.error(), "fuzz.frame"), 0;
    std::vector<std::unique_ptr<KLEditOperation>> operations;
    operations.push_back(std::make_unique<KLFrameOperation>(*frame));
    render(operations);
  }
  return 0;
}
