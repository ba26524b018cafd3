#pragma once

// The 2-D drawing context: draws into a caller's pixel buffer, which it never owns.
//
// Formats: Argb32 (bytes A, R, G, B, premultiplied) or Gray8 (one gray byte, no alpha). The stride
// must be a multiple of 4 and the buffer 4-byte aligned.
//
// Coordinates: user space starts with its origin at the bottom-left corner of the buffer and y
// growing upwards (memory row 0 is the top row). The current transform (ctm) maps user space onto
// that; translate/scale/rotate apply before the current transform, as does concat.
//
// Images are drawn upright in this y-up space: the top row of the stored pixels goes along the
// rectangle's maxY edge. The orientation tag of an image is not applied here (callers turn the
// transform for it). Scaled images are filtered bilinearly; reductions below one half first
// average whole blocks of pixels, so fine detail does not alias.
//
// Every drawing call paints through the clip, with the global alpha and the blend mode of the
// current state. save()/restore() keep and bring back the whole state: transform, clip, alpha,
// blend mode, colours and line width.
//
// Gray contexts: colours and colour images drawn into a gray context are converted to gray with
// the Rec. 601 luminance weights in integers: gray = (77·R + 150·G + 29·B + 128) >> 8 (the weights
// sum to 256, so R = G = B = v gives v exactly). A gray context has no alpha: what is drawn with
// partial alpha is blended over the gray below; clearing gives 0.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/gfx/Color.h"
#include "Platform/gfx/Geometry.h"
#include "Platform/gfx/Gradient.h"
#include "Platform/gfx/Image.h"
#include "Platform/gfx/Path.h"

namespace gfx {

// Blend modes of PDF compositing, in the order of that list; only these are supported.
enum class BlendMode : uint8_t {
  Normal,   // source over
  Overlay,  // multiply or screen, depending on the backdrop
};

class Context {
 public:
  Context(uint8_t* data, int width, int height, size_t stride, PixelFormat format);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  uint8_t* data() const { return data_; }
  int width() const { return width_; }
  int height() const { return height_; }
  size_t stride() const { return stride_; }
  PixelFormat format() const { return format_; }
  int bitsPerPixel() const { return 8 * bytesPerPixel(format_); }

  // --- State
  void save();
  void restore();  // without a matching save: a programming error
  int saveDepth() const;

  AffineTransform ctm() const;
  void translate(float tx, float ty);
  void scale(float sx, float sy);
  void rotate(float angle);  // radians, counter-clockwise in the y-up space
  void concat(const AffineTransform& transform);
  void setCtm(const AffineTransform& transform);

  void setAlpha(float alpha);  // 0..1, multiplies everything drawn
  float alpha() const;
  void setBlendMode(BlendMode mode);
  BlendMode blendMode() const;
  void setFillColor(Color color);
  void setStrokeColor(Color color);
  void setLineWidth(float width);

  // --- Clip: each call intersects the current clip with the shape (in user space).
  void clipToRect(const Rect& rect);
  void clipToEllipse(const Rect& rect);
  void clipToPath(const Path& path, FillRule rule = FillRule::NonZero);
  // The mask drawn into rect as an image is drawn: a Gray8 mask's levels, an Argb32 mask's alpha,
  // are the coverage (255 paints fully, 0 leaves the pixel untouched). Outside rect nothing paints.
  void clipToMask(const Rect& rect, const Image& mask);
  // The bounding box of the clip in user space.
  Rect clipBoundingBox() const;

  // --- Drawing
  // Sets the covered pixels to transparent black (gray 0), ignoring alpha and blend mode; the clip
  // still applies.
  void clearRect(const Rect& rect);
  void fillRect(const Rect& rect);
  void fillEllipse(const Rect& rect);
  void fillPath(const Path& path, FillRule rule = FillRule::NonZero);
  // The band of the line width centred on the rectangle's edges, with square corners.
  void strokeRect(const Rect& rect);
  // A straight line of the line width with flat ends.
  void strokeLine(Point from, Point to);

  void drawLinearGradient(const Gradient& gradient, Point start, Point end, GradientExtend extend);
  void drawRadialGradient(const Gradient& gradient, Point startCenter, float startRadius, Point endCenter,
                          float endRadius, GradientExtend extend);

  // The stored pixels of image, stretched over rect.
  void drawImage(const Rect& rect, const Image& image);

  struct State;

 private:
  uint8_t* data_;
  int width_;
  int height_;
  size_t stride_;
  PixelFormat format_;
  std::vector<State> stack_;  // back() is the current state
};

}  // namespace gfx
