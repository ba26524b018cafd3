/*
 * Converts between EXIF orientation values and tags, and builds immutable images that keep their
 * pixels alive through a shared owner handle. create hands its buffer to a shared owner that frees
 * it with delete[], wrap keeps the caller's owner, and copy packs the rows into a new buffer.
 * withOrientation and cropped build new Image objects over the same owner and pixels, so the
 * buffer lives while any of them does.
 */
#include "Platform/gfx/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/base/Assert.h"

namespace gfx {

Orientation orientationFromExif(int exifValue) {
  switch (exifValue) {
    case 1:
      return Orientation::Up;
    case 2:
      return Orientation::UpMirrored;
    case 3:
      return Orientation::Down;
    case 4:
      return Orientation::DownMirrored;
    case 5:
      return Orientation::LeftMirrored;
    case 6:
      return Orientation::Right;
    case 7:
      return Orientation::RightMirrored;
    case 8:
      return Orientation::Left;
    default:
      // Values outside 1..8, including 0, fall back to Up.
      return Orientation::Up;
  }
}

int exifFromOrientation(Orientation orientation) {
  switch (orientation) {
    case Orientation::Up:
      return 1;
    case Orientation::UpMirrored:
      return 2;
    case Orientation::Down:
      return 3;
    case Orientation::DownMirrored:
      return 4;
    case Orientation::LeftMirrored:
      return 5;
    case Orientation::Right:
      return 6;
    case Orientation::RightMirrored:
      return 7;
    case Orientation::Left:
      return 8;
  }
  // Reached only by a value outside the eight tags, such as one cast from an integer.
  return 1;
}

Image::Image(std::shared_ptr<const void> owner, const uint8_t* pixels, const Layout& layout,
             Orientation orientation, bool opaque)
    : owner_(std::move(owner)),
      pixels_(pixels),
      layout_(layout),
      orientation_(orientation),
      opaque_(opaque || layout.format == PixelFormat::Gray8) {
  KL_ASSERT(layout.width >= 0 && layout.height >= 0);
  KL_ASSERT(layout.stride >= size_t(layout.width) * gfx::bytesPerPixel(layout.format));
  KL_ASSERT(pixels != nullptr || layout.width == 0 || layout.height == 0);
  KL_ASSERT(uint8_t(orientation) <= 7);
}

ImageRef Image::create(std::unique_ptr<uint8_t[]> pixels, const Layout& layout, Orientation orientation,
                       bool opaque) {
  const uint8_t* data = pixels.get();
  // data is read before release, so the pixel pointer outlives the move into the shared owner.
  std::shared_ptr<const uint8_t[]> owner(pixels.release());
  return std::make_shared<const Image>(std::move(owner), data, layout, orientation, opaque);
}

ImageRef Image::wrap(std::shared_ptr<const void> owner, const uint8_t* pixels, const Layout& layout,
                     Orientation orientation, bool opaque) {
  return std::make_shared<const Image>(std::move(owner), pixels, layout, orientation, opaque);
}

ImageRef Image::copy(const uint8_t* pixels, const Layout& layout, Orientation orientation) {
  size_t rowBytes = size_t(layout.width) * gfx::bytesPerPixel(layout.format);
  size_t stride = (rowBytes + 15) / 16 * 16;
  // Zero-filled so the row padding holds defined bytes, and at least one byte for an empty image.
  // A 3-pixel Argb32 row of 12 bytes gets a stride of 16.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[std::max<size_t>(1, stride * size_t(layout.height))]());
  for (int y = 0; y < layout.height; ++y)
    std::memcpy(copy.get() + size_t(y) * stride, pixels + size_t(y) * layout.stride, rowBytes);
  Layout copied = layout;
  copied.stride = stride;
  return create(std::move(copy), copied, orientation);
}

Size Image::size() const {
  // 40×30 stored pixels tagged Right report a size of 30×40.
  if (swapsSides(orientation_)) return {float(layout_.height), float(layout_.width)};
  return {float(layout_.width), float(layout_.height)};
}

ImageRef Image::withOrientation(Orientation orientation) const {
  return std::make_shared<const Image>(owner_, pixels_, layout_, orientation, opaque_);
}

ImageRef Image::cropped(const Rect& rect) const {
  if (std::isnan(rect.x) || std::isnan(rect.y) || std::isnan(rect.width) || std::isnan(rect.height))
    return nullptr;
  // Round out in double so that huge values clamp instead of overflowing.
  double x0 = std::max(0.0, std::floor(double(rect.minX())));
  double y0 = std::max(0.0, std::floor(double(rect.minY())));
  double x1 = std::min(double(layout_.width), std::ceil(double(rect.maxX())));
  double y1 = std::min(double(layout_.height), std::ceil(double(rect.maxY())));
  // Rect {-2.5, 1, 5, 2} on a 4×4 image clamps to x 0..3 and y 1..3, a 3×2 crop.
  if (!(x1 > x0 && y1 > y0)) return nullptr;
  Layout cut = layout_;
  cut.width = int(x1 - x0);
  cut.height = int(y1 - y0);
  // The crop keeps the parent stride, so its rows still step over the full stored width.
  const uint8_t* first = pixels_ + size_t(y0) * layout_.stride + size_t(x0) * bytesPerPixel();
  return std::make_shared<const Image>(owner_, first, cut, orientation_, opaque_);
}

}  // namespace gfx
