// The image engine's heavy operations on a 12-megapixel photograph, each beside a baseline run on
// the same pixels in the same process: a memcpy of the buffer, OpenCV's box filter (when the
// benchmark is built with OpenCV), libjpeg-turbo's plain decode. Read the ratios, not the times.
// The kernels run at the processor's level; KLMOBILE_CPU=baseline|sse2|avx2|avx512 times a lower one
// (the label names the level).
//
// The row-parallel operations run twice: on one thread (argument 1) and on every thread the process
// may use (argument 0, KLMOBILE_THREADS lowers it); the label names the thread count. They and the
// memcpy are timed by the clock on the wall, which is what several threads shorten.
//
// The photograph is one of the packaged wallpapers (mate-backgrounds), scaled up to 4032 x 3024 here.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Classes/imaging/KLBitmapContext.h"
#include "Classes/imaging/KLBoxBlurKernels.h"
#include "Classes/imaging/KLGraphics.h"
#include "Platform/base/CpuFeatures.h"
#include "Platform/base/ParallelBands.h"
#include "Platform/gfx/Codecs.h"

#if KLMOBILE_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kWidth = 4032, kHeight = 3024;
constexpr const char* kPhotographs[] = {
    "/usr/share/backgrounds/mate/nature/Wood.jpg",
    "/usr/share/backgrounds/mate/nature/LadyBird.jpg",
    "/usr/share/wallpapers/Path/contents/images/2560x1600.jpg",
};

// The photograph at 4032 x 3024, drawn once; nullptr when none is installed.
const KLBitmapContext* photograph() {
  static const std::unique_ptr<KLBitmapContext> picture = [] {
    std::unique_ptr<KLBitmapContext> result;
    for (const char* path : kPhotographs) {
      auto decoded = gfx::decodeImageFile(path);
      if (!decoded) continue;
      result = std::make_unique<KLBitmapContext>(gfx::Size{float(kWidth), float(kHeight)}, 32);
      DrawImageInContext(*decoded.value(), *result);
      break;
    }
    if (!result) std::fprintf(stderr, "no photograph found: install mate-backgrounds\n");
    return result;
  }();
  return picture.get();
}

const std::vector<uint8_t>& photographJpeg() {
  static const std::vector<uint8_t> bytes = [] {
    const KLBitmapContext* source = photograph();
    if (!source) return std::vector<uint8_t>();
    return gfx::encodeJpeg(*source->copy()->copyImage(), 0.9f).value_or(std::vector<uint8_t>());
  }();
  return bytes;
}

// The thread count argument 1 asks for, or all of them for 0, while it lives.
struct BenchThreads {
  base::ScopedThreadCount scoped;
  explicit BenchThreads(const benchmark::State& state)
      : scoped(state.range(0) > 0 ? size_t(state.range(0)) : base::threadCount()) {}
  std::string label() const { return "threads " + std::to_string(base::threadCount()); }
};

size_t bufferBytes(const KLBitmapContext& c) { return c.height() * c.bytesPerRow(); }

bool requirePhotograph(benchmark::State& state) {
  if (photograph()) return true;
  state.SkipWithError("no photograph installed");
  return false;
}

void BM_Memcpy(benchmark::State& state) {
  if (!requirePhotograph(state)) return;
  const KLBitmapContext& source = *photograph();
  auto target = source.copy();
  for (auto _ : state) {
    std::memcpy(target->data(), source.data(), bufferBytes(source));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bufferBytes(source)));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoxBlur32(benchmark::State& state) {
  if (!requirePhotograph(state)) return;
  const KLBitmapContext& source = *photograph();
  auto target = source.copy();
  const BenchThreads threads(state);
  for (auto _ : state) {
    target->applyBoxBlur(20.0f, 1.0f, source);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bufferBytes(source)));
  state.SetLabel(std::string(klblur::selectedKernels().name) + ", " + threads.label());
}
BENCHMARK(BM_BoxBlur32)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same blur with the portable kernels, to show what the SIMD ones gain.
void BM_BoxBlur32Portable(benchmark::State& state) {
  if (!requirePhotograph(state)) return;
  const KLBitmapContext& source = *photograph();
  auto target = source.copy();
  for (auto _ : state) {
    klblur::blurImage(klblur::portableKernels(), source.data(), source.bytesPerRow(), target->data(),
                      target->bytesPerRow(), kWidth, kHeight, 4, 20.0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bufferBytes(source)));
}
BENCHMARK(BM_BoxBlur32Portable)->Unit(benchmark::kMillisecond);

#if KLMOBILE_HAVE_OPENCV
void BM_OpenCvBoxFilter(benchmark::State& state) {
  if (!requirePhotograph(state)) return;
  const KLBitmapContext& source = *photograph();
  auto target = source.copy();
  const cv::Mat in(kHeight, kWidth, CV_8UC4, source.data(), source.bytesPerRow());
  cv::Mat out(kHeight, kWidth, CV_8UC4, target->data(), target->bytesPerRow());
  for (auto _ : state) {
    cv::blur(in, out, cv::Size(20, 20), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bufferBytes(source)));
  state.SetLabel("threads " + std::to_string(cv::getNumThreads()));
}
BENCHMARK(BM_OpenCvBoxFilter)->Unit(benchmark::kMillisecond);

// OpenCV on one thread, as our blur runs.
void BM_OpenCvBoxFilterOneThread(benchmark::State& state) {
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);
  BM_OpenCvBoxFilter(state);
  cv::setNumThreads(threads);
}
BENCHMARK(BM_OpenCvBoxFilterOneThread)->Unit(benchmark::kMillisecond);
#else
// Without OpenCV the box blur has no outside baseline: the row says so instead of going missing.
void BM_OpenCvBoxFilter(benchmark::State& state) {
  state.SkipWithError("OpenCV baseline not built: run scripts/setup --bench, then configure the build again");
  for (auto _ : state) {
  }
}
BENCHMARK(BM_OpenCvBoxFilter);
#endif

void BM_LookupTable(benchmark::State& state) {
  if (!requirePhotograph(state)) return;
  auto target = photograph()->copy();
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
  const BenchThreads threads(state);
  for (auto _ : state) {
    target->applyLUT(table);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bufferBytes(*target)));
  state.SetLabel(threads.label());
}
BENCHMARK(BM_LookupTable)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColorMatrix(benchmark::State& state) {
  if (!requirePhotograph(state)) return;
  auto target = photograph()->copy();
  // a saturation matrix with luminance weights
  const double s = 1.2, lr = 0.3086 * (1 - s), lg = 0.6094 * (1 - s), lb = 0.082 * (1 - s);
  const double matrix[20] = {lr + s, lg, lb, 0, 0, lr, lg + s, lb, 0, 0, lr, lg, lb + s, 0, 0, 0, 0, 0, 1, 0};
  const BenchThreads threads(state);
  for (auto _ : state) {
    target->applyColorMatrix(matrix);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bufferBytes(*target)));
  state.SetLabel(std::string(base::cpuLevelName(base::cpuLevel())) + ", " + threads.label());
}
BENCHMARK(BM_ColorMatrix)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A quarter turn clockwise into a second buffer of the turned size, as the rotate operation does it.
void BM_QuarterTurn(benchmark::State& state) {
  if (!requirePhotograph(state)) return;
  const KLBitmapContext& source = *photograph();
  KLBitmapContext turned(gfx::Size{float(kHeight), float(kWidth)}, 32);
  const BenchThreads threads(state);
  for (auto _ : state) {
    TurnPixels(source.pixels(), turned.pixels(), true);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bufferBytes(source)));
  state.SetLabel(std::string(base::cpuLevelName(base::cpuLevel())) + ", " + threads.label());
}
BENCHMARK(BM_QuarterTurn)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// libjpeg-turbo decoding the 12-megapixel JPEG at full size, nothing else.
void BM_TurboJpegDecode(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = photographJpeg();
  if (jpeg.empty()) return state.SkipWithError("no photograph");
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), pixels.data(), kWidth, kWidth * 4, kHeight, TJPF_ARGB,
                      0) != 0)
      return state.SkipWithError(tjGetErrorStr2(handle));
    benchmark::ClobberMemory();
  }
  tjDestroy(handle);
  state.SetLabel(std::to_string(jpeg.size() / 1024) + " KiB");
}
BENCHMARK(BM_TurboJpegDecode)->Unit(benchmark::kMillisecond);

// What the image store does for a 480-pixel rendition: decode (reduced while decoding) and resize.
void BM_DecodeAndResizeTo480(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = photographJpeg();
  if (jpeg.empty()) return state.SkipWithError("no photograph");
  gfx::DecodeOptions options;
  options.minimumLongestSide = 480;
  for (auto _ : state) {
    auto decoded = gfx::decodeImage(jpeg, options);
    gfx::ImageRef resized = ResizeImage(decoded.value(), 480);
    benchmark::DoNotOptimize(resized);
  }
}
BENCHMARK(BM_DecodeAndResizeTo480)->Unit(benchmark::kMillisecond);

// The same from the full-size picture, as when the decoder cannot reduce.
void BM_ResizeFullSizeTo480(benchmark::State& state) {
  if (!requirePhotograph(state)) return;
  gfx::ImageRef full = photograph()->copyImage();
  for (auto _ : state) {
    gfx::ImageRef resized = ResizeImage(full, 480);
    benchmark::DoNotOptimize(resized);
  }
}
BENCHMARK(BM_ResizeFullSizeTo480)->Unit(benchmark::kMillisecond);

}  // namespace
