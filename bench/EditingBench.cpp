// Each adjustment's preview render at 480 x 360 (the size the editing view shows), and every
// operation's full-size render on a 12-megapixel picture, each beside a memcpy of the same buffer in
// the same run. The picture is a packaged wallpaper when one is installed, otherwise a synthetic
// gradient with detail. Read the ratios, not the times.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Classes/editing/KLAdjustmentOperations.h"
#include "Classes/editing/KLEditingLog.h"
#include "Classes/editing/KLGeometricOperations.h"
#include "Classes/editing/KLImageEditor.h"
#include "Classes/editing/KLImageEditorProxy.h"
#include "Classes/editing/KLPreset.h"
#include "Classes/imaging/KLGraphics.h"
#include "Platform/base/Files.h"
#include "Platform/base/ParallelBands.h"
#include "Platform/base/RunLoop.h"
#include "Platform/gfx/Codecs.h"

namespace {

constexpr int kPreviewWidth = 480, kPreviewHeight = 360;
constexpr int kFullWidth = 4032, kFullHeight = 3024;
constexpr float kPreviewScale = 0.119f;  // 480 / 4032

std::unique_ptr<KLBitmapContext> makePicture(int width, int height) {
  auto result = std::make_unique<KLBitmapContext>(gfx::Size{float(width), float(height)}, 32);
  auto decoded = gfx::decodeImageFile("/usr/share/backgrounds/mate/nature/Wood.jpg");
  if (decoded) {
    DrawImageInContext(*decoded.value(), *result);
    return result;
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = result->data() + size_t(y) * result->bytesPerRow() + size_t(x) * 4;
      p[0] = 255, p[1] = uint8_t(x * 255 / width), p[2] = uint8_t(y * 255 / height),
      p[3] = uint8_t((x ^ y) & 255);
    }
  return result;
}

const KLBitmapContext& previewPicture() {
  static const std::unique_ptr<KLBitmapContext> picture = makePicture(kPreviewWidth, kPreviewHeight);
  return *picture;
}

const KLBitmapContext& fullPicture() {
  static const std::unique_ptr<KLBitmapContext> picture = makePicture(kFullWidth, kFullHeight);
  return *picture;
}

void memcpyPicture(benchmark::State& state, const KLBitmapContext& source) {
  auto target = source.copy();
  const size_t bytes = source.height() * source.bytesPerRow();
  for (auto _ : state) {
    std::memcpy(target->data(), source.data(), bytes);
    benchmark::DoNotOptimize(target->data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_MemcpyPreview(benchmark::State& state) { memcpyPicture(state, previewPicture()); }
BENCHMARK(BM_MemcpyPreview);

// One preview render as the preview thread does it: a copy of the backup, then the operation.
template <typename Operation>
void renderPreview(benchmark::State& state, Operation& operation) {
  const KLBitmapContext& source = previewPicture();
  for (auto _ : state) {
    auto context = source.copy();
    operation.apply(*context, kPreviewScale);
    benchmark::DoNotOptimize(context->data());
  }
}

void BM_ExposurePreview(benchmark::State& state) {
  KLExposureOperation op;
  op.setAmount(40);
  renderPreview(state, op);
}
BENCHMARK(BM_ExposurePreview)->Unit(benchmark::kMicrosecond);

void BM_SaturationPreview(benchmark::State& state) {
  KLSaturationOperation op;
  op.setAmount(1.6f);
  renderPreview(state, op);
}
BENCHMARK(BM_SaturationPreview)->Unit(benchmark::kMicrosecond);

void BM_ContrastPreview(benchmark::State& state) {
  KLContrastOperation op;
  op.setAmount(1.3f);
  renderPreview(state, op);
}
BENCHMARK(BM_ContrastPreview)->Unit(benchmark::kMicrosecond);

void BM_SoftFocusPreview(benchmark::State& state) {
  KLSoftFocusOperation op;
  op.setAmount(254);
  renderPreview(state, op);
}
BENCHMARK(BM_SoftFocusPreview)->Unit(benchmark::kMicrosecond);

void BM_TintPreview(benchmark::State& state) {
  KLTintOperation op;
  op.setHue(0.6f);
  renderPreview(state, op);
}
BENCHMARK(BM_TintPreview)->Unit(benchmark::kMicrosecond);

void BM_SketchPreview(benchmark::State& state) {
  KLSketchOperation op;
  op.setAmount(static_cast<float>(state.range(0)));
  renderPreview(state, op);
}
BENCHMARK(BM_SketchPreview)->Arg(0)->Arg(7)->Unit(benchmark::kMicrosecond);

// --- Full size: the save thread's render, apply then applyFinal at scale 1 on a copy.

void BM_MemcpyFull(benchmark::State& state) { memcpyPicture(state, fullPicture()); }
BENCHMARK(BM_MemcpyFull)->Unit(benchmark::kMillisecond);

std::unique_ptr<KLEditOperation> fullSizeOperation(int which) {
  switch (which) {
    case 0: {
      auto op = std::make_unique<KLExposureOperation>();
      op->setAmount(40);
      return op;
    }
    case 1: {
      auto op = std::make_unique<KLSaturationOperation>();
      op->setAmount(1.6f);
      return op;
    }
    case 2: {
      auto op = std::make_unique<KLContrastOperation>();
      op->setAmount(1.3f);
      return op;
    }
    case 3: {
      auto op = std::make_unique<KLSoftFocusOperation>();
      op->setAmount(254);
      return op;
    }
    case 4: {
      auto op = std::make_unique<KLTintOperation>();
      op->setHue(0.6f);
      return op;
    }
    case 5: {
      auto op = std::make_unique<KLSketchOperation>();
      op->setAmount(3);
      return op;
    }
    case 6: {
      auto op = std::make_unique<KLRotateOperation>();
      op->setRotation(0.3f);
      return op;
    }
    case 7: {
      auto op = std::make_unique<KLCropOperation>();
      op->setStraighten(0.1f);
      op->setBounds({400, 300, 3000, 2200});
      return op;
    }
    case 8: {
      auto op = std::make_unique<KLFlipOperation>();
      op->setFlipHorizontally(true);
      return op;
    }
    case 9: {
      auto op = std::make_unique<KLScaleOperation>();
      op->setAmount(0.5f);
      return op;
    }
    case 10:
      return std::make_unique<KLSquareOperation>();
    default: {
      auto op = std::make_unique<KLRotateOperation>();
      op->setRotation(float(M_PI / 2));
      return op;
    }
  }
}

// Each iteration applies the operation to a copy of the picture; the copy and its release are not
// the operation's time.
void timeFullSize(benchmark::State& state, KLEditOperation& operation) {
  const KLBitmapContext& source = fullPicture();
  for (auto _ : state) {
    state.PauseTiming();
    auto context = source.copy();
    state.ResumeTiming();
    operation.apply(*context, 1);
    operation.applyFinal(*context, 1);
    benchmark::DoNotOptimize(context->data());
    state.PauseTiming();
    context.reset();
    state.ResumeTiming();
  }
  state.SetLabel("threads " + std::to_string(base::threadCount()));
}

void BM_FullSize(benchmark::State& state) { timeFullSize(state, *fullSizeOperation(int(state.range(0)))); }
// 0 exposure, 1 saturation, 2 contrast, 3 soft focus, 4 tint, 5 sketch, 6 rotate, 7 crop,
// 8 flip, 9 scale, 10 square, 11 quarter turn
BENCHMARK(BM_FullSize)->DenseRange(0, 11)->Unit(benchmark::kMillisecond)->Iterations(3);

// The geometric operations whose work goes in row bands (6 rotate, 7 crop with straightening, 9 scale
// by a half), on one thread and on all of them (0), in the same run as BM_MemcpyFull.
void BM_FullSizeThreads(benchmark::State& state) {
  const base::ScopedThreadCount threads(state.range(1) > 0 ? size_t(state.range(1)) : base::processorCount());
  timeFullSize(state, *fullSizeOperation(int(state.range(0))));
}
BENCHMARK(BM_FullSizeThreads)
    ->ArgNames({"op", "threads"})
    ->ArgsProduct({{6, 7, 9}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// --- Every shipped preset (the build's resources): its preview render at 480 x 360, read against
// BM_MemcpyPreview (and one 60 Hz frame, 16.7 ms), and its full-size render on the 12-megapixel
// picture, read against BM_MemcpyFull. Registered by name once the resources are read.

// The operations are made once, as when the preset is picked; each render applies copies of them, as
// the preview thread applies snapshots.
void renderOperations(const std::vector<std::unique_ptr<KLEditOperation>>& operations,
                      KLBitmapContext& context, float scale) {
  for (const auto& operation : operations) {
    auto snapshot = operation->copy();
    snapshot->apply(context, scale);
    snapshot->applyFinal(context, scale);
  }
}

void presetPreview(benchmark::State& state, std::shared_ptr<const KLPreset> preset) {
  const KLBitmapContext& source = previewPicture();
  const auto operations = preset->operations();
  for (auto _ : state) {
    auto context = source.copy();
    renderOperations(operations, *context, kPreviewScale);
    benchmark::DoNotOptimize(context->data());
  }
}

void presetFullSize(benchmark::State& state, std::shared_ptr<const KLPreset> preset) {
  const KLBitmapContext& source = fullPicture();
  const auto operations = preset->operations();
  for (auto _ : state) {
    auto context = source.copy();
    renderOperations(operations, *context, 1);
    benchmark::DoNotOptimize(context->data());
  }
}

const bool presetsRegistered = [] {
  KLSetEditingLogSink([](const std::string&) {});
  const KLPresetList list;
  for (size_t i = 0; i < list.numberOfPresets(); ++i) {
    std::shared_ptr<const KLPreset> preset = list.presetAtIndex(i);
    benchmark::RegisterBenchmark(("BM_PresetPreview/" + preset->identifier()).c_str(), presetPreview, preset)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_PresetFullSize/" + preset->identifier()).c_str(), presetFullSize,
                                 preset)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
  }
  return true;
}();

}  // namespace

// --- Through the editing classes: the worker threads, their hand-over to the main run loop and the
// results installed there, beside the same renders done in place.

namespace edit {

// The proxy keeps its stored original in $XDG_DATA_HOME: a private folder for the run.
void useScratchDataHome() {
  static const bool done = [] {
    char pattern[] = "/tmp/klmobile-bench-XXXXXX";
    if (const char* dir = mkdtemp(pattern)) setenv("XDG_DATA_HOME", dir, 1);
    return true;
  }();
  (void)done;
}

gfx::ImageRef photo() {
  static const gfx::ImageRef image = makePicture(1600, 1200)->detachImage();
  return image;
}

// A preview session as the editing screen drives it: begin, five slider moves, wait for the preview,
// cancel. Beside it, BM_EditPreviewInPlace renders the same six previews on this thread.
void BM_EditPreviewSession(benchmark::State& state) {
  useScratchDataHome();
  auto editor = std::make_shared<KLImageEditor>(photo());
  KLImageEditorProxy proxy(editor);
  proxy.setViewSize({480, 480});
  for (auto _ : state) {
    auto op = std::make_shared<KLExposureOperation>();
    op->setAmount(10);
    proxy.beginOperationPreview(op);
    for (int i = 1; i <= 5; ++i) {
      op->setAmount(10 + 10 * float(i));
      proxy.updateOperationPreview();
    }
    proxy.waitOnPreview();
    proxy.endOperationPreviewAndCommit(false);
  }
}
BENCHMARK(BM_EditPreviewSession)->Unit(benchmark::kMicrosecond);

void BM_EditPreviewInPlace(benchmark::State& state) {
  const KLBitmapContext& source = previewPicture();
  for (auto _ : state) {
    for (int i = 0; i <= 5; ++i) {
      KLExposureOperation op;
      op.setAmount(10 + 10 * float(i));
      auto context = source.copy();
      op.apply(*context, kPreviewScale);
      benchmark::DoNotOptimize(context->data());
    }
  }
}
BENCHMARK(BM_EditPreviewInPlace)->Unit(benchmark::kMicrosecond);

// One undo (a replay from the stored original) and one redo through the proxy's edit thread.
void BM_EditUndoRedo(benchmark::State& state) {
  useScratchDataHome();
  auto editor = std::make_shared<KLImageEditor>(photo());
  KLImageEditorProxy proxy(editor);
  proxy.setViewSize({480, 480});
  auto op = std::make_shared<KLExposureOperation>();
  op->setAmount(40);
  proxy.beginOperationPreview(op);
  proxy.endOperationPreviewAndCommit(true);
  for (auto _ : state) {
    for (bool undo : {true, false}) {
      bool finished = false;
      KLImageEditorProxy::EditCallback callback(&finished, "onStep",
                                                [&](KLImageEditorProxy&, bool) { finished = true; });
      undo ? proxy.undoWithTarget(callback) : proxy.redoWithTarget(callback);
      base::RunLoop::main().runUntil([&] { return finished; }, std::chrono::seconds(60));
    }
  }
}
BENCHMARK(BM_EditUndoRedo)->Unit(benchmark::kMicrosecond);

// One save, and four asked for at once, of a 1600 x 1200 photo with one operation; beside them, the
// same renders one after another on this thread. The editor renders its saves one at a time, so
// four saves take about four renders' time however many cores there are: one full-size copy at a
// time instead of four.
std::unique_ptr<KLImageEditor> editorForSaving() {
  auto editor = std::make_unique<KLImageEditor>(photo());
  auto op = std::make_unique<KLExposureOperation>();
  op->setAmount(40);
  editor->addOperation(std::move(op));
  return editor;
}

void BM_EditorSaves(benchmark::State& state) {
  auto editor = editorForSaving();
  const int saves = int(state.range(0));
  for (auto _ : state) {
    int saved = 0;
    for (int i = 0; i < saves; ++i)
      editor->saveWithTarget({&saved, "onSave", [&](gfx::ImageRef image) {
                                benchmark::DoNotOptimize(image.get());
                                ++saved;
                              }});
    base::RunLoop::main().runUntil([&] { return saved == saves; }, std::chrono::seconds(60));
  }
}
BENCHMARK(BM_EditorSaves)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_EditorRendersInPlace(benchmark::State& state) {
  auto editor = editorForSaving();
  for (auto _ : state)
    for (int i = 0; i < state.range(0); ++i) benchmark::DoNotOptimize(editor->renderFullSize().get());
}
BENCHMARK(BM_EditorRendersInPlace)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// --- End to end: what `klmobile edit` does with a 12-megapixel JPEG, from reading the file to the
// written JPEG (decode, the editor's last save of a straightened crop, exposure and soft focus, encode
// at the command's default quality 0.9, write), beside libjpeg-turbo decoding the same file and encoding
// the decoded picture alone at the same quality. Both run in every iteration; the time shown is the
// edit's, "turbojpeg_ms" the baseline's and "ratio" the one over the other. Argument: the thread count
// (0: every thread the process may use).

const std::string& photoJpegPath() {
  static const std::string path = [] {
    useScratchDataHome();
    const std::string file = std::string(std::getenv("XDG_DATA_HOME")) + "/photo-12mp.jpg";
    auto bytes = gfx::encodeJpeg(*fullPicture().copyImage(), 0.9f);
    if (!bytes || !base::files::writeAtomically(file, *bytes)) return std::string();
    return file;
  }();
  return path;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// libjpeg-turbo alone: read, decode to 32-bit pixels, encode at quality 0.9 (90, 4:2:0), write.
bool turboRoundTrip(const std::string& from, const std::string& to) {
  const std::vector<uint8_t> jpeg = readWholeFile(from);
  tjhandle decoder = tjInitDecompress(), encoder = tjInitCompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  bool ok =
      tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace) == 0;
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
  ok = ok && tjDecompress2(decoder, jpeg.data(), jpeg.size(), pixels.data(), width, width * 4, height,
                           TJPF_ARGB, 0) == 0;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  ok = ok && tjCompress2(encoder, pixels.data(), width, width * 4, height, TJPF_ARGB, &out, &outSize,
                         TJSAMP_420, 90, 0) == 0;
  ok = ok && base::files::writeAtomically(to, std::span<const uint8_t>(out, outSize));
  tjFree(out);
  tjDestroy(decoder);
  tjDestroy(encoder);
  return ok;
}

// The edit as the command runs it.
bool editRoundTrip(const std::string& from, const std::string& to) {
  auto decoded = gfx::decodeImageFile(from);
  if (!decoded) return false;
  auto editor = std::make_unique<KLImageEditor>(decoded.releaseValue());
  auto crop = std::make_unique<KLCropOperation>();
  crop->setStraighten(0.1f);
  crop->setBounds({400, 300, 3000, 2200});
  editor->addOperation(std::move(crop));
  auto exposure = std::make_unique<KLExposureOperation>();
  exposure->setAmount(40);
  editor->addOperation(std::move(exposure));
  auto softFocus = std::make_unique<KLSoftFocusOperation>();
  softFocus->setAmount(254);
  editor->addOperation(std::move(softFocus));
  gfx::ImageRef result;
  bool arrived = false;
  editor->saveLastWithTarget({&arrived, "onSave", [&](gfx::ImageRef image) {
                                result = std::move(image);
                                arrived = true;
                              }});
  base::RunLoop::main().runUntil([&] { return arrived; }, std::chrono::minutes(5));
  editor.reset();
  if (!result) return false;
  auto bytes = gfx::encodeJpeg(*result, 0.9f);
  return bytes && base::files::writeAtomically(to, *bytes);
}

void BM_EditEndToEnd(benchmark::State& state) {
  const std::string& input = photoJpegPath();
  if (input.empty()) return state.SkipWithError("could not write the 12-megapixel JPEG");
  const std::string output = input + ".edited.jpg", baseline = input + ".turbo.jpg";
  base::ScopedThreadCount threads(state.range(0) > 0 ? size_t(state.range(0)) : base::threadCount());
  double editSeconds = 0, turboSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!turboRoundTrip(input, baseline)) return state.SkipWithError("libjpeg-turbo failed");
    const auto middle = std::chrono::steady_clock::now();
    if (!editRoundTrip(input, output)) return state.SkipWithError("the edit failed");
    const auto end = std::chrono::steady_clock::now();
    const double edit = std::chrono::duration<double>(end - middle).count();
    turboSeconds += std::chrono::duration<double>(middle - start).count();
    editSeconds += edit;
    state.SetIterationTime(edit);
  }
  const double n = double(state.iterations());
  state.counters["turbojpeg_ms"] = turboSeconds / n * 1000;
  state.counters["ratio"] = editSeconds / turboSeconds;
  state.SetLabel("threads " + std::to_string(base::threadCount()));
}
BENCHMARK(BM_EditEndToEnd)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace edit
