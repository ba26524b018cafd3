#pragma once
// The tonal and colour adjustments. Each holds one parameter and rewrites the pixels of a 32-bit
// context in place in apply(); applyFinal() and applyToSize() keep the base behaviour. Lookup tables
// are built afresh at every apply, so copies never share scratch state.
#include <cstdint>
#include <utility>

#include "Classes/editing/KLEditOperation.h"
#include "Classes/imaging/KLPixelOperations.h"

// Luminance weights of the saturation matrix.
inline constexpr double KLImagingRedLum = 0.212671;
inline constexpr double KLImagingGreenLum = 0.71516;
inline constexpr double KLImagingBlueLum = 0.072169;

// An adjustment driven by one amount.
template <typename Derived>
class KLAmountOperation : public KLCopyableOperation<Derived> {
 public:
  float amount() const { return amount_; }
  void setAmount(float amount) { amount_ = amount; }

 protected:
  float amount_ = 0;
};

// Red, green and blue through a smooth curve through (0, 0), (0.5, 0.5 + amount / 255) and (1, 1);
// amounts of -64..64 darken or brighten the middle tones.
class KLExposureOperation : public KLAmountOperation<KLExposureOperation> {
 public:
  void apply(KLBitmapContext& context, float scale) override;
  // The curve as a table of the 256 byte values.
  static void buildTable(float amount, uint8_t table[256]);
};

// 1 leaves colours unchanged, 0 gives gray (the luminance), above 1 strengthens them.
class KLSaturationOperation : public KLAmountOperation<KLSaturationOperation> {
 public:
  void apply(KLBitmapContext& context, float scale) override;
};

// Every colour byte c becomes (c - 128) amount + 128, clamped.
class KLContrastOperation : public KLAmountOperation<KLContrastOperation> {
 public:
  void apply(KLBitmapContext& context, float scale) override;
};

// The average of the picture and a box blur of it (width (amount - 1) scale + 1).
class KLSoftFocusOperation : public KLAmountOperation<KLSoftFocusOperation> {
 public:
  void apply(KLBitmapContext& context, float scale) override;
};

// One-hue toning of the brightness: dark pixels become a dark, saturated shade of the hue, light
// ones approach white; every pixel ends opaque. The hue is in sector units (0..6); a NaN or infinite
// hue counts as 0.
class KLTintOperation : public KLCopyableOperation<KLTintOperation> {
 public:
  float hue() const { return hue_; }
  void setHue(float hue) { hue_ = hue; }
  void apply(KLBitmapContext& context, float scale) override;
  static void buildTable(float hue, KLPixel32 table[256]);

 private:
  float hue_ = 0;
};

// A pencil-drawing look: posterized brightness with dark detail lines drawn over it, keeping each
// pixel's hue and saturation. Amount 0..7; higher amounts give fewer tone bands.
class KLSketchOperation : public KLAmountOperation<KLSketchOperation> {
 public:
  // Applies the amount clamped to 0..7 (NaN as 0): outside it the tone bands divide by zero (10 up to
  // 11, -247 and below) or the picture turns black.
  void apply(KLBitmapContext& context, float scale) override;
  static float clampedAmount(float amount);
  // The widths of the two blurs for a picture of `size`: the gray copy's, 3 k, and the edges', k x 2
  // (7 - amount) + 5, with k = the mean side in units of 1024 pixels.
  static std::pair<float, float> blurWidths(gfx::Size size, float amount);

  // The tone bands for level count `levels` (7 - amount): values fall to the middle of their band,
  // the first band to 0 and the last to 255.
  static void buildPosterizeTable(float levels, uint8_t table[256]);
  // Stretches the histogram's range between the lower cut (1 % of the pixels below it) and the upper
  // cut (levels / 10 % of the pixels above it) over 0..255.
  static void buildStretchTable(const uint32_t histogram[256], float pixelCount, float levels,
                                uint8_t table[256]);
};
