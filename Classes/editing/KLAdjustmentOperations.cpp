#include "Classes/editing/KLAdjustmentOperations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "Classes/imaging/KLGraphics.h"
#include "Classes/imaging/KLSpline.h"
#include "Platform/base/ParallelBands.h"
#include "Platform/gfx/PixelKernels.h"

namespace {

uint8_t clampToByte(double value) {
  if (!(value > 0)) return 0;
  if (value > 255) return 255;
  return uint8_t(value);
}

}  // namespace

void KLExposureOperation::buildTable(float amount, uint8_t table[256]) {
  KLSpline curve;
  curve.addX(0, 0);
  curve.addX(0.5f, float(double(amount) / 255.0 + 0.5));
  curve.addX(1, 1);
  curve.solve();
  for (int i = 0; i < 256; ++i) {
    const float y = curve.evaluate(float(i / 255.0));
    table[i] = clampToByte(std::trunc(double(y) * 255.0));
  }
}

void KLExposureOperation::apply(KLBitmapContext& context, float) {
  uint8_t table[256];
  buildTable(amount_, table);
  context.applyLUT(table);
}

void KLSaturationOperation::apply(KLBitmapContext& context, float) {
  const double s = amount_;
  const double r = (1 - s) * KLImagingRedLum, g = (1 - s) * KLImagingGreenLum, b = (1 - s) * KLImagingBlueLum;
  const double matrix[20] = {
      r + s, g,     b,     0, 0,  //
      r,     g + s, b,     0, 0,  //
      r,     g,     b + s, 0, 0,  //
      0,     0,     0,     1, 0,
  };
  context.applyColorMatrix(matrix);
}

void KLContrastOperation::apply(KLBitmapContext& context, float) { context.applyContrast(amount_); }

void KLSoftFocusOperation::apply(KLBitmapContext& context, float scale) {
  if (context.depth() == 32 && gfx::kernels::fastPathsEnabled()) {
    // Each blurred row drawn over its own row at half opacity as it comes out of the blur, with the
    // drawing context's row blend (alpha 0.5 is the byte 128 there): no blurred copy of the picture.
    const int width = int(context.width());
    context.blendBoxBlur(amount_, scale, [width](uint8_t* row, const uint8_t* blurred) {
      gfx::kernels::blendRow(false, reinterpret_cast<uint32_t*>(row),
                             reinterpret_cast<const uint32_t*>(blurred), nullptr, width, 128);
    });
    return;
  }
  std::unique_ptr<KLBitmapContext> blurred = context.copy();
  // Without working memory for the blur the copy stays sharp and the picture comes out unchanged.
  blurred->applyBoxBlur(amount_, scale);
  // The blurred copy's own buffer becomes the image: a third full-size buffer would be needed otherwise.
  const gfx::ImageRef image = blurred->detachImage();
  blurred.reset();
  gfx::Context& drawing = context.context();
  drawing.save();
  drawing.setAlpha(0.5f);
  drawing.setBlendMode(gfx::BlendMode::Normal);
  drawing.drawImage(gfx::Rect(0, 0, float(context.width()), float(context.height())), *image);
  drawing.restore();
}

void KLTintOperation::buildTable(float hue, KLPixel32 table[256]) {
  // Presets read the hue from files: a NaN or infinite hue tones in red, and colour components pushed
  // out of 0..1 by a far-out hue are clamped before they become bytes.
  if (!std::isfinite(hue)) hue = 0;
  const auto toByte = [](float component) {
    return uint8_t(std::trunc(double(std::clamp(component, 0.0f, 1.0f)) * 255.0));
  };
  for (int i = 0; i < 256; ++i) {
    const float v = float(i) / 255.0f;
    const float s = float(1.0 - i / 255.0);
    float r, g, b;
    ConvertHSVToRGB(hue, s, v, &r, &g, &b);
    table[i] = {255, toByte(r), toByte(g), toByte(b)};
  }
}

void KLTintOperation::apply(KLBitmapContext& context, float) {
  KLPixel32 table[256];
  buildTable(hue_, table);
  const std::unique_ptr<KLBitmapContext> gray = KLBitmapContext::bitmapContextWithGrayscaleContext(context);
  context.applyLUT(table, *gray);
}

void KLSketchOperation::buildPosterizeTable(float levels, uint8_t table[256]) {
  const int band = 256 / (int(std::trunc(levels + 1)) + 2);
  for (int x = 0; x < 256; ++x) {
    if (x < band)
      table[x] = 0;
    else if (x < 256 - band)
      table[x] = uint8_t((band * (2 * (x / band) + 1)) >> 1);
    else
      table[x] = 255;
  }
}

void KLSketchOperation::buildStretchTable(const uint32_t histogram[256], float pixelCount, float levels,
                                          uint8_t table[256]) {
  const double low = double(pixelCount) * 0.01;
  const double high = double(pixelCount) * (double(levels) / 10) / 100;
  int lower = 255;
  double sum = 0;
  for (int i = 0; i < 256; ++i) {
    sum += histogram[i];
    if (sum > low) {
      lower = i;
      break;
    }
  }
  int upper = 0;
  sum = 0;
  for (int j = 255; j >= 0; --j) {
    sum += histogram[j];
    if (sum > high) {
      upper = j;
      break;
    }
  }
  if (upper - lower < 1) upper = lower + 1;
  if (upper > 255) {
    lower = 254;
    upper = 255;
  }
  const double factor = 255.0 / double(upper - lower);
  for (int x = 0; x < 256; ++x) table[x] = clampToByte(std::trunc(factor * double(x - lower)));
}

float KLSketchOperation::clampedAmount(float amount) {
  if (!(amount >= 0)) return 0;  // NaN too
  return amount > 7 ? 7 : amount;
}

std::pair<float, float> KLSketchOperation::blurWidths(gfx::Size size, float amount) {
  const double levels = 7 - clampedAmount(amount);
  const double k = double(size.width + size.height) * 0.5 * std::ldexp(1.0, -10);
  return {float(3 * k), float(k * 2 * levels + 5.0)};
}

void KLSketchOperation::apply(KLBitmapContext& context, float) {
  const float levels = 7 - clampedAmount(amount_);
  const size_t w = context.width(), h = context.height();
  const auto [grayWidth, edgeWidth] = blurWidths(context.size(), amount_);
  std::unique_ptr<KLBitmapContext> gray = KLBitmapContext::bitmapContextWithGrayscaleContext(context);
  gray->applyBoxBlur(grayWidth, 1);

  KLBitmapContext edges(context.size(), 8);
  edges.applyBoxBlur(edgeWidth, 1, *gray);
  const KLPixelBuffer edgeRows = edges.pixels(), grayRows = gray->pixels(), pixels = context.pixels();
  const size_t bandRows = MinimumBandRows(w);

  // The edges: where the wider blur is brighter than the gray copy; counted in the same pass.
  std::vector<std::array<uint32_t, 256>> counts(base::bandCount(h, bandRows));
  base::runBands(h, counts.size(), [&](size_t band, size_t first, size_t end) {
    counts[band].fill(0);
    for (size_t y = first; y < end; ++y) {
      ApplyDifferenceRow(edgeRows.row(y), grayRows.row(y), w);
      CountBytes(edgeRows.row(y), w, counts[band].data());
    }
  });
  uint32_t histogram[256] = {};
  for (const auto& band : counts)
    for (size_t v = 0; v < 256; ++v) histogram[v] += band[v];
  uint8_t stretch[256], posterize[256];
  buildStretchTable(histogram, float(w) * float(h), levels, stretch);
  buildPosterizeTable(levels, posterize);

  // The value of each pixel: its posterized gray darkened by its stretched edge, a row at a time.
  base::forEachBand(h, bandRows, [&](size_t first, size_t end) {
    std::vector<uint8_t> value(w), edge(w);
    for (size_t y = first; y < end; ++y) {
      LookUpBytes(grayRows.row(y), value.data(), w, posterize);
      LookUpBytes(edgeRows.row(y), edge.data(), w, stretch);
      ApplyDifferenceRow(value.data(), edge.data(), w);
      ReplaceValueFromMaskRow(pixels.row(y), value.data(), w);
    }
  });
}
