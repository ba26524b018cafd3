#pragma once

// An immutable picture: pixels that never change once made, shared by std::shared_ptr<const Image>.
//
// Two pixel formats:
//   Argb32: 4 bytes per pixel, in memory A, R, G, B, colour premultiplied by alpha.
//   Gray8:  1 byte per pixel, gray level, no alpha (opaque).
// Rows are `stride` bytes apart, top row first; the stride may include padding.
//
// The orientation tag says how the stored pixels are to be shown (the pixels themselves are never
// rotated): size() is the upright size, with width and height exchanged for the four tags that turn
// the picture by a quarter (left, right and their mirrored forms).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Platform/gfx/Geometry.h"

namespace gfx {

enum class PixelFormat : uint8_t { Argb32, Gray8 };

constexpr int bytesPerPixel(PixelFormat format) { return format == PixelFormat::Argb32 ? 4 : 1; }

// Tags 0 to 7. A tag names how the stored picture must be turned to be seen upright:
// Down: half a turn; Left: a quarter turn counter-clockwise; Right: a quarter turn clockwise; the
// mirrored forms additionally flip it left to right. The EXIF values are 1, 3, 8, 6, 2, 4, 5, 7.
enum class Orientation : uint8_t {
  Up = 0,
  Down = 1,
  Left = 2,
  Right = 3,
  UpMirrored = 4,
  DownMirrored = 5,
  LeftMirrored = 6,
  RightMirrored = 7,
};

// The tag for an EXIF orientation value (1..8); Up for any other value.
Orientation orientationFromExif(int exifValue);
int exifFromOrientation(Orientation orientation);
// True for the tags whose upright picture has width and height exchanged.
constexpr bool swapsSides(Orientation o) {
  return o == Orientation::Left || o == Orientation::Right || o == Orientation::LeftMirrored ||
         o == Orientation::RightMirrored;
}

class Image {
 public:
  struct Layout {
    int width = 0;
    int height = 0;
    size_t stride = 0;  // bytes from one row to the next, at least width × bytesPerPixel(format)
    PixelFormat format = PixelFormat::Argb32;
  };

  // An image over a buffer it takes over and frees when the last reference goes. The buffer holds at
  // least height × stride bytes. `opaque` may be set by a maker that knows every alpha is 255 (or
  // for Gray8); it lets drawing copy instead of blend.
  static std::shared_ptr<const Image> create(std::unique_ptr<uint8_t[]> pixels, const Layout& layout,
                                             Orientation orientation = Orientation::Up, bool opaque = false);
  // An image over pixels kept alive by `owner` (its deleter is the release callback). `pixels`
  // points at the top-left pixel.
  static std::shared_ptr<const Image> wrap(std::shared_ptr<const void> owner, const uint8_t* pixels,
                                           const Layout& layout, Orientation orientation = Orientation::Up,
                                           bool opaque = false);
  // An image over a private copy of rows; the copy's stride is the row length rounded up to 16.
  static std::shared_ptr<const Image> copy(const uint8_t* pixels, const Layout& layout,
                                           Orientation orientation = Orientation::Up);

  int width() const { return layout_.width; }    // stored pixels
  int height() const { return layout_.height; }  // stored pixels
  size_t stride() const { return layout_.stride; }
  PixelFormat format() const { return layout_.format; }
  int bytesPerPixel() const { return gfx::bytesPerPixel(layout_.format); }
  int bitsPerPixel() const { return 8 * bytesPerPixel(); }
  const Layout& layout() const { return layout_; }
  Orientation orientation() const { return orientation_; }
  bool isOpaque() const { return opaque_; }
  // The upright size in pixels.
  Size size() const;

  const uint8_t* data() const { return pixels_; }
  const uint8_t* row(int y) const { return pixels_ + size_t(y) * layout_.stride; }

  // The same pixels (shared, not copied) with another tag.
  std::shared_ptr<const Image> withOrientation(Orientation orientation) const;
  // The part of the stored pixels inside rect (pixel coordinates, row 0 at the top): the rectangle is
  // first rounded out to whole pixels, then cut to the image. The pixels are shared; the tag is kept.
  // nullptr when nothing of the image is left.
  std::shared_ptr<const Image> cropped(const Rect& rect) const;

  Image(std::shared_ptr<const void> owner, const uint8_t* pixels, const Layout& layout,
        Orientation orientation, bool opaque);

 private:
  std::shared_ptr<const void> owner_;
  const uint8_t* pixels_;
  Layout layout_;
  Orientation orientation_;
  bool opaque_;
};

using ImageRef = std::shared_ptr<const Image>;

}  // namespace gfx
