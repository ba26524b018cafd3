// The drawing cases that run on full-size photographs (4032 x 3024), each beside a memcpy of the
// same buffer. Cases named ".../pixman" run with our own row loops switched off, so the two lines
// show what the fast paths gain. A real photograph is scaled up to 12 megapixels once at start.
// The row loops run at the processor's level; KLMOBILE_CPU=baseline|sse2|avx2|avx512 times a lower one.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/base/ParallelBands.h"
#include "Platform/gfx/Codecs.h"
#include "Platform/gfx/Context.h"
#include "Platform/gfx/PixelKernels.h"

namespace {

constexpr int kWidth = 4032, kHeight = 3024;

struct Buffer {
  int width, height;
  size_t stride;
  std::unique_ptr<uint8_t[]> pixels;
  gfx::PixelFormat format;
  Buffer(int w, int h, gfx::PixelFormat f = gfx::PixelFormat::Argb32)
      : width(w),
        height(h),
        stride((size_t(w) * gfx::bytesPerPixel(f) + 15) / 16 * 16),
        pixels(new uint8_t[stride * h]()),
        format(f) {}
  gfx::Context context() { return gfx::Context(pixels.get(), width, height, stride, format); }
  size_t bytes() const { return stride * height; }
};

std::string photoPath() {
  for (const char* name : {"Wood.jpg", "Garden.jpg", "TwoWings.jpg", "Aqua.jpg"}) {
    std::string path = std::string("/usr/share/backgrounds/mate/nature/") + name;
    if (std::filesystem::exists(path)) return path;
  }
  return {};
}

// A photograph drawn at `width` x `height`; a synthetic picture when none is installed.
gfx::ImageRef makePhoto(int width, int height) {
  Buffer buffer(width, height);
  gfx::Context cx(buffer.pixels.get(), width, height, buffer.stride, buffer.format);
  auto decoded = gfx::decodeImageFile(photoPath());
  if (decoded) {
    cx.drawImage({0, 0, float(width), float(height)}, *decoded.value());
  } else {
    gfx::Gradient g =
        gfx::Gradient::between(gfx::Color::rgb(0.9f, 0.2f, 0.1f), gfx::Color::rgb(0.1f, 0.3f, 0.8f));
    cx.drawLinearGradient(g, {0, 0}, {float(width), float(height)}, gfx::GradientExtend::Both);
  }
  return gfx::Image::create(std::move(buffer.pixels),
                            {width, height, buffer.stride, gfx::PixelFormat::Argb32}, gfx::Orientation::Up,
                            /*opaque=*/true);
}

const gfx::Image& photo() {
  static gfx::ImageRef image = makePhoto(kWidth, kHeight);
  return *image;
}

// The same pixels without the "known opaque" mark, as images copied out of a context are.
const gfx::Image& unmarkedPhoto() {
  static gfx::ImageRef image =
      gfx::Image::wrap(std::shared_ptr<const void>(), photo().data(), photo().layout());
  return *image;
}

const gfx::Image& halfPhoto() {
  static gfx::ImageRef image = makePhoto(kWidth / 2, kHeight / 2);
  return *image;
}

const std::vector<uint8_t>& photoJpeg() {
  static std::vector<uint8_t> bytes = *gfx::encodeJpeg(photo(), 0.9f);
  return bytes;
}

void setFast(benchmark::State& state) { gfx::kernels::setFastPathsEnabled(state.range(0) != 0); }

void report(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  // Our loops paint in row bands on the shared threads; the pixman reference on one.
  state.SetLabel(state.range(0) ? std::string(gfx::kernels::rowKernels().name) + ", threads " +
                                      std::to_string(base::threadCount())
                                : "pixman, threads 1");
  gfx::kernels::setFastPathsEnabled(true);
}

void BM_Memcpy(benchmark::State& state) {
  photo();
  Buffer dst(kWidth, kHeight);
  for (auto _ : state) {
    std::memcpy(dst.pixels.get(), photo().data(), dst.bytes());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.bytes()));
}

// Same-size copy of an image known to be opaque, and of one that is not marked (blended).
void BM_DrawCopy(benchmark::State& state) {
  const gfx::Image& image = state.range(1) ? photo() : unmarkedPhoto();
  setFast(state);
  Buffer dst(kWidth, kHeight);
  auto cx = dst.context();
  for (auto _ : state) {
    cx.drawImage({0, 0, kWidth, kHeight}, image);
    benchmark::ClobberMemory();
  }
  report(state, dst.bytes());
}

void BM_DrawHalfAlpha(benchmark::State& state) {
  const gfx::Image& image = photo();
  setFast(state);
  Buffer dst(kWidth, kHeight);
  auto cx = dst.context();
  cx.drawImage({0, 0, kWidth, kHeight}, image);
  cx.setAlpha(0.5f);
  for (auto _ : state) {
    cx.drawImage({0, 0, kWidth, kHeight}, image);
    benchmark::ClobberMemory();
  }
  report(state, dst.bytes());
}

void BM_DrawOverlay(benchmark::State& state) {
  const gfx::Image& image = photo();
  setFast(state);
  Buffer dst(kWidth, kHeight);
  auto cx = dst.context();
  cx.drawImage({0, 0, kWidth, kHeight}, image);
  cx.setBlendMode(gfx::BlendMode::Overlay);
  cx.setAlpha(0.7f);
  for (auto _ : state) {
    cx.drawImage({0, 0, kWidth, kHeight}, image);
    benchmark::ClobberMemory();
  }
  report(state, dst.bytes());
}

// Shifted by whole pixels (the ghost effect), and by half a pixel (filtered).
void BM_DrawTranslated(benchmark::State& state) {
  const gfx::Image& image = photo();
  setFast(state);
  const float shift = state.range(1) ? 0.5f : 20.0f;
  Buffer dst(kWidth, kHeight);
  auto cx = dst.context();
  cx.setAlpha(0.3f);
  for (auto _ : state) {
    cx.drawImage({shift, 0, kWidth, kHeight}, image);
    benchmark::ClobberMemory();
  }
  report(state, dst.bytes());
}

// 12 megapixels reduced to 480 x 360 (the preview and rendition sizes).
void BM_DrawScaledTo480(benchmark::State& state) {
  const gfx::Image& image = photo();
  setFast(state);
  Buffer dst(480, 360);
  auto cx = dst.context();
  for (auto _ : state) {
    cx.drawImage({0, 0, 480, 360}, image);
    benchmark::ClobberMemory();
  }
  report(state, size_t(kWidth) * kHeight * 4);
}

// A 2016 x 1512 picture enlarged to 4032 x 3024.
void BM_DrawScaledUp2x(benchmark::State& state) {
  const gfx::Image& image = halfPhoto();
  setFast(state);
  Buffer dst(kWidth, kHeight);
  auto cx = dst.context();
  for (auto _ : state) {
    cx.drawImage({0, 0, kWidth, kHeight}, image);
    benchmark::ClobberMemory();
  }
  report(state, dst.bytes());
}

// A quarter turn, as for a photo whose orientation tag says "right".
void BM_DrawQuarterTurn(benchmark::State& state) {
  const gfx::Image& image = photo();
  setFast(state);
  Buffer dst(kHeight, kWidth);
  auto cx = dst.context();
  for (auto _ : state) {
    cx.save();
    cx.translate(kHeight / 2.0f, kWidth / 2.0f);
    cx.rotate(-1.5707964f);
    cx.drawImage({-kWidth / 2.0f, -kHeight / 2.0f, kWidth, kHeight}, image);
    cx.restore();
    benchmark::ClobberMemory();
  }
  report(state, dst.bytes());
}

// Straightening: a turn by a few degrees about the centre (filtered, with anti-aliased edges).
void BM_DrawRotated(benchmark::State& state) {
  const gfx::Image& image = photo();
  setFast(state);
  Buffer dst(kWidth, kHeight);
  auto cx = dst.context();
  for (auto _ : state) {
    cx.save();
    cx.translate(kWidth / 2.0f, kHeight / 2.0f);
    cx.rotate(0.087f);
    cx.drawImage({-kWidth / 2.0f, -kHeight / 2.0f, kWidth, kHeight}, image);
    cx.restore();
    benchmark::ClobberMemory();
  }
  report(state, dst.bytes());
}

// A colour photo drawn into a gray context.
void BM_DrawIntoGray(benchmark::State& state) {
  const gfx::Image& image = photo();
  setFast(state);
  Buffer dst(kWidth, kHeight, gfx::PixelFormat::Gray8);
  auto cx = dst.context();
  for (auto _ : state) {
    cx.drawImage({0, 0, kWidth, kHeight}, image);
    benchmark::ClobberMemory();
  }
  report(state, size_t(kWidth) * kHeight * 4);
}

void BM_TurboJpegDecodeAlone(benchmark::State& state) {
  const auto& jpeg = photoJpeg();
  tjhandle tj = tjInitDecompress();
  Buffer dst(kWidth, kHeight);
  for (auto _ : state) {
    tjDecompress2(tj, jpeg.data(), jpeg.size(), dst.pixels.get(), kWidth, int(dst.stride), kHeight, TJPF_ARGB,
                  0);
    benchmark::ClobberMemory();
  }
  tjDestroy(tj);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.bytes()));
}

void BM_DecodeJpeg(benchmark::State& state) {
  const auto& jpeg = photoJpeg();
  gfx::DecodeOptions options;
  options.minimumLongestSide = int(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(gfx::decodeJpeg(jpeg, options));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWidth) * kHeight * 4);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawCopy)
    ->ArgNames({"fast", "opaque"})
    ->ArgsProduct({{1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawHalfAlpha)->ArgName("fast")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawOverlay)->ArgName("fast")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawTranslated)
    ->ArgNames({"fast", "halfpixel"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawScaledTo480)->ArgName("fast")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawScaledUp2x)->ArgName("fast")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawQuarterTurn)->ArgName("fast")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawRotated)->ArgName("fast")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawIntoGray)->ArgName("fast")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboJpegDecodeAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpeg)->ArgName("minimumLongestSide")->Arg(0)->Arg(480)->Unit(benchmark::kMillisecond);
