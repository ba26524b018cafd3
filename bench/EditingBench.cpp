// Each adjustment's preview render at 480 x 360 (the size the editing view shows) beside a memcpy
// of the same buffer in the same run. The picture is a packaged wallpaper when one is installed,
// otherwise a synthetic gradient with detail. Read the ratios, not the times.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "Classes/editing/KLAdjustmentOperations.h"
#include "Classes/imaging/KLGraphics.h"
#include "Platform/gfx/Codecs.h"

namespace {

constexpr int kPreviewWidth = 480, kPreviewHeight = 360;
constexpr float kPreviewScale = 0.119f;  // 480 / 4032

const KLBitmapContext& previewPicture() {
  static const std::unique_ptr<KLBitmapContext> picture = [] {
    auto result = std::make_unique<KLBitmapContext>(gfx::Size{kPreviewWidth, kPreviewHeight}, 32);
    gfx::Decoded decoded = gfx::decodeImageFile("/usr/share/backgrounds/mate/nature/Wood.jpg");
    if (decoded) {
      DrawImageInContext(*decoded.image, *result);
      return result;
    }
    for (int y = 0; y < kPreviewHeight; ++y)
      for (int x = 0; x < kPreviewWidth; ++x) {
        uint8_t* p = result->data() + size_t(y) * result->bytesPerRow() + size_t(x) * 4;
        p[0] = 255, p[1] = uint8_t(x / 2), p[2] = uint8_t(y * 255 / kPreviewHeight),
        p[3] = uint8_t((x ^ y) & 255);
      }
    return result;
  }();
  return *picture;
}

void BM_MemcpyPreview(benchmark::State& state) {
  const KLBitmapContext& source = previewPicture();
  auto target = source.copy();
  const size_t bytes = source.height() * source.bytesPerRow();
  for (auto _ : state) {
    std::memcpy(target->data(), source.data(), bytes);
    benchmark::DoNotOptimize(target->data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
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

}  // namespace
