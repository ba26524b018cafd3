#pragma once
// The operations that change the shape of the picture: rotation by any angle, crop with
// straightening, flip, uniform scale and the centred square cut.
//
// Rotation and flip are previewed by the editing view itself, so their apply() does nothing and all
// their work happens in applyFinal(). A crop shows its straightening in apply() and cuts in
// applyFinal(). Scale and square do everything in apply().
//
// Angles are in radians, counter-clockwise in the drawing context's y-up space. Rectangles cut from
// the picture are in pixel coordinates with row 0 at the top.
#include "Classes/editing/KLEditOperation.h"

class KLRotateOperation : public KLCopyableOperation<KLRotateOperation> {
 public:
  float rotation() const { return rotation_; }
  void setRotation(float rotation) { rotation_ = rotation; }

  // The bounding box, centred on the origin, of a picture of `size` rotated by `angle` about its
  // centre; its size is the rotated canvas. Sub-pixel noise of the sine and cosine (a thousandth of
  // a pixel) is dropped, so half and quarter turns keep whole-pixel sizes.
  static gfx::Rect calculateFinalSize(gfx::Size size, float angle);
  // Rotation by `angle`, then the move that centres the rotated picture in the canvas `bounds`.
  static gfx::AffineTransform calculateTransform(const gfx::Rect& bounds, float angle);
  // Turns the context's picture by `angle` onto its rotated canvas (transparent outside).
  static void rotateContext(KLBitmapContext& context, float angle);

  gfx::Rect calculateFinalSize(gfx::Size size) const { return calculateFinalSize(size, rotation_); }
  gfx::AffineTransform calculateTransform(const gfx::Rect& bounds) const {
    return calculateTransform(bounds, rotation_);
  }

  void applyFinal(KLBitmapContext& context, float scale) override;
  gfx::Size applyToSize(gfx::Size size) const override;

 private:
  float rotation_ = 0;
};

class KLCropOperation : public KLCopyableOperation<KLCropOperation> {
 public:
  float straighten() const { return straighten_; }
  void setStraighten(float straighten) { straighten_ = straighten; }
  // In full-size pixels of the straightened picture.
  const gfx::Rect& bounds() const { return bounds_; }
  void setBounds(const gfx::Rect& bounds) { bounds_ = bounds; }

  // Straightens onto the rotated canvas.
  void apply(KLBitmapContext& context, float scale) override;
  // Cuts bounds x scale out of the picture (rounded out to whole pixels, cut down to the picture).
  // A rectangle wholly outside the picture leaves the context unchanged.
  void applyFinal(KLBitmapContext& context, float scale) override;
  gfx::Size applyToSize(gfx::Size size) const override;

  // A point of the unrotated picture whose size is rect's size, mapped onto the straightened
  // canvas, and back.
  gfx::Point transformPoint(gfx::Point point, const gfx::Rect& rect) const;
  gfx::Point untransformPoint(gfx::Point point, const gfx::Rect& rect) const;

 private:
  float straighten_ = 0;
  gfx::Rect bounds_;
};

class KLFlipOperation : public KLCopyableOperation<KLFlipOperation> {
 public:
  bool flipHorizontally() const { return flipHorizontally_; }
  void setFlipHorizontally(bool flip) { flipHorizontally_ = flip; }
  bool flipVertically() const { return flipVertically_; }
  void setFlipVertically(bool flip) { flipVertically_ = flip; }

  void applyFinal(KLBitmapContext& context, float scale) override;

 private:
  bool flipHorizontally_ = false;
  bool flipVertically_ = false;
};

// Scales the picture by a relative factor; the new size is rounded up to whole pixels.
class KLScaleOperation : public KLCopyableOperation<KLScaleOperation> {
 public:
  float amount() const { return amount_; }
  void setAmount(float amount) { amount_ = amount; }

  void apply(KLBitmapContext& context, float scale) override;
  gfx::Size applyToSize(gfx::Size size) const override;

 private:
  float amount_ = 0;
};

// Cuts out the centred square whose side is the shorter side (the extra pixel of an odd difference
// stays on the right or bottom).
class KLSquareOperation : public KLCopyableOperation<KLSquareOperation> {
 public:
  void apply(KLBitmapContext& context, float scale) override;
  gfx::Size applyToSize(gfx::Size size) const override;
};
