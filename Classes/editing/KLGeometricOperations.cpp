#include "Classes/editing/KLGeometricOperations.h"

#include <algorithm>
#include <cmath>

#include "Classes/editing/KLGeometryHelpers.h"

namespace {

// The context's picture as an image, the context then holding a new cleared buffer of `size`. The
// buffer itself changes hands, so the picture is neither copied nor held twice.
gfx::ImageRef takePictureAndResize(KLBitmapContext& context, gfx::Size size) {
  gfx::ImageRef picture = context.detachImage();
  context.resizeTo(size);
  return picture;
}

}  // namespace

// --- Rotation

gfx::Rect KLRotateOperation::calculateFinalSize(gfx::Size size, float angle) {
  const gfx::Rect centred(-size.width / 2, -size.height / 2, size.width, size.height);
  const gfx::Rect box = gfx::AffineTransform::makeRotation(angle).apply(centred);
  const float width = KLWholePixelLength(box.width), height = KLWholePixelLength(box.height);
  return {-width / 2, -height / 2, width, height};
}

gfx::AffineTransform KLRotateOperation::calculateTransform(const gfx::Rect& bounds, float angle) {
  return gfx::AffineTransform::makeRotation(angle).concat(
      gfx::AffineTransform::makeTranslation(bounds.width / 2, bounds.height / 2));
}

namespace {

// 0 .. 3 counter-clockwise quarter turns when `angle` is one that the drawing layer draws exactly
// (its sine and cosine within a millionth of 0 and 1, and the canvas the picture's own size or its
// transposition): then drawing onto the cleared canvas copies every pixel to one place. -1 otherwise.
int exactQuarterTurns(float angle, gfx::Size size, gfx::Size canvas) {
  const gfx::AffineTransform r = gfx::AffineTransform::makeRotation(angle);
  auto near = [](float v, float to) { return std::fabs(v - to) <= 1e-6f; };
  int turns = -1;
  if (near(r.b, 0) && near(r.a, 1)) turns = 0;
  if (near(r.a, 0) && near(r.b, 1)) turns = 1;
  if (near(r.b, 0) && near(r.a, -1)) turns = 2;
  if (near(r.a, 0) && near(r.b, -1)) turns = 3;
  if (turns < 0) return -1;
  const gfx::Size expected = turns % 2 ? gfx::Size{size.height, size.width} : size;
  return canvas.width == expected.width && canvas.height == expected.height ? turns : -1;
}

KLPixelBuffer pixelsOf(const gfx::Image& image) {
  return {const_cast<uint8_t*>(image.data()), size_t(image.width()), size_t(image.height()), image.stride(),
          size_t(image.bytesPerPixel())};
}

}  // namespace

void KLRotateOperation::rotateContext(KLBitmapContext& context, float angle) {
  const gfx::Size size = context.size();
  const gfx::Rect centred(-size.width / 2, -size.height / 2, size.width, size.height);
  const gfx::Rect canvas = calculateFinalSize(size, angle);
  const int turns = exactQuarterTurns(angle, size, canvas.size());
  if (turns == 0 || turns == 2) {
    context.flipPixels(turns == 2, turns == 2);
    return;
  }
  const gfx::ImageRef image = takePictureAndResize(context, canvas.size());
  if (turns == 1 || turns == 3) {
    TurnPixels(pixelsOf(*image), context.pixels(), turns == 3);
    return;
  }
  gfx::Context& drawing = context.context();
  drawing.save();
  drawing.concat(calculateTransform(canvas, angle));
  drawing.drawImage(centred, *image);
  drawing.restore();
}

void KLRotateOperation::applyFinal(KLBitmapContext& context, float) { rotateContext(context, rotation_); }

gfx::Size KLRotateOperation::applyToSize(gfx::Size size) const { return calculateFinalSize(size).size(); }

// --- Crop

void KLCropOperation::apply(KLBitmapContext& context, float) {
  KLRotateOperation::rotateContext(context, straighten_);
}

void KLCropOperation::applyFinal(KLBitmapContext& context, float scale) {
  // Edges scaled one by one and cleared of float noise: 800 * 0.3f is 240.00002, which would cut a
  // column more at preview scale than the full-size crop shows.
  const float left = KLWholePixelLength(bounds_.x * scale), top = KLWholePixelLength(bounds_.y * scale);
  const float right = KLWholePixelLength((bounds_.x + bounds_.width) * scale);
  const float bottom = KLWholePixelLength((bounds_.y + bounds_.height) * scale);
  context.cropToRect(gfx::Rect(left, top, right - left, bottom - top));
}

gfx::Size KLCropOperation::applyToSize(gfx::Size) const { return bounds_.size(); }

gfx::Point KLCropOperation::transformPoint(gfx::Point point, const gfx::Rect& rect) const {
  const gfx::Size size = rect.size();
  const gfx::AffineTransform t = KLRotateOperation::calculateTransform(
      KLRotateOperation::calculateFinalSize(size, straighten_), straighten_);
  const gfx::Point centred{float(double(point.x) - 0.5 * double(size.width)),
                           float(double(point.y) - 0.5 * double(size.height))};
  return t.apply(centred);
}

gfx::Point KLCropOperation::untransformPoint(gfx::Point point, const gfx::Rect& rect) const {
  const gfx::Size size = rect.size();
  const gfx::AffineTransform t = KLRotateOperation::calculateTransform(
      KLRotateOperation::calculateFinalSize(size, straighten_), straighten_);
  const gfx::Point centred = t.inverted().apply(point);
  return {float(double(centred.x) + 0.5 * double(size.width)),
          float(double(centred.y) + 0.5 * double(size.height))};
}

// --- Flip

void KLFlipOperation::applyFinal(KLBitmapContext& context, float) {
  // Drawn through a mirroring transform every pixel lands on a pixel centre: the same bytes as
  // reversing rows and their order in place.
  context.flipPixels(flipHorizontally_, flipVertically_);
}

// --- Scale

void KLScaleOperation::apply(KLBitmapContext& context, float) {
  const gfx::Size size = applyToSize(context.size());
  const gfx::ImageRef image = takePictureAndResize(context, size);
  gfx::Context& drawing = context.context();
  drawing.save();
  drawing.drawImage({0, 0, size.width, size.height}, *image);
  drawing.restore();
}

gfx::Size KLScaleOperation::applyToSize(gfx::Size size) const {
  return {KLScaledLength(size.width, amount_), KLScaledLength(size.height, amount_)};
}

// --- Square

void KLSquareOperation::apply(KLBitmapContext& context, float) {
  const float w = float(context.width()), h = float(context.height());
  const float side = applyToSize({w, h}).width;
  // Whole-pixel origin: a half-pixel offset (an odd difference of the sides) would round the cut out
  // to one pixel more than the side.
  const gfx::Rect square(std::floor((w - side) * 0.5f), std::floor((h - side) * 0.5f), side, side);
  context.cropToRect(square);
}

gfx::Size KLSquareOperation::applyToSize(gfx::Size size) const {
  const float side = size.width < size.height ? size.width : size.height;
  return {side, side};
}
