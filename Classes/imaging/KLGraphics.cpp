#include "Classes/imaging/KLGraphics.h"

#include <cmath>

#include "Platform/gfx/CurrentContext.h"

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;

// Sets up the transform that shows the stored pixels of an image with this tag upright in the
// W x H rectangle at the origin (y up) and returns the rectangle to draw the stored pixels into.
// The mirrored tags mirror the picture in its own frame, as their EXIF counterparts (2, 4, 5, 7) do:
// up-mirrored is the picture mirrored left to right, down-mirrored mirrored top to bottom,
// left-mirrored and right-mirrored the left and right turns mirrored top to bottom.
gfx::Rect orient(gfx::Context& c, gfx::Orientation tag, float W, float H) {
  using gfx::Orientation;
  const gfx::Rect upright(0, 0, W, H);
  const gfx::Rect centred(-W / 2, -H / 2, W, H);
  const gfx::Rect centredTurned(-H / 2, -W / 2, H, W);
  switch (tag) {
    case Orientation::Up:
      return upright;
    case Orientation::Down:
      c.translate(W / 2, H / 2);
      c.rotate(kPi);
      return centred;
    case Orientation::Left:
      c.translate(W / 2, H / 2);
      c.rotate(kHalfPi);
      return centredTurned;
    case Orientation::Right:
      c.translate(W / 2, H / 2);
      c.rotate(-kHalfPi);
      return centredTurned;
    case Orientation::UpMirrored:
      c.translate(W, 0);
      c.scale(-1, 1);
      return upright;
    case Orientation::DownMirrored:
      c.translate(0, H);
      c.scale(1, -1);
      return upright;
    case Orientation::LeftMirrored:
      c.translate(0, H);
      c.scale(1, -1);
      c.translate(W / 2, H / 2);
      c.rotate(kHalfPi);
      return centredTurned;
    case Orientation::RightMirrored:
      c.translate(0, H);
      c.scale(1, -1);
      c.translate(W / 2, H / 2);
      c.rotate(-kHalfPi);
      return centredTurned;
  }
  return {};
}

std::unique_ptr<KLBitmapContext> renderUpright(const gfx::Image& image, gfx::Size size) {
  auto context = std::make_unique<KLBitmapContext>(size, 32);  // zero-filled: transparent
  DrawImageInContext(image, *context);
  return context;
}

// ceil(a × b / c) for whole numbers, exactly.
float scaledSide(uint64_t a, float b, float c) {
  const uint64_t bb = uint64_t(b), cc = uint64_t(c);
  if (float(bb) != b || float(cc) != c || cc == 0) return std::ceil(float(a) / c * b);
  return float((a * bb + cc - 1) / cc);
}

}  // namespace

void ConvertHSVToRGB(float h, float s, float v, float* r, float* g, float* b) {
  const double sector = std::floor(h);
  const int i = sector >= -1e9 && sector <= 1e9 ? int(sector) : 6;  // NaN or far out: the "other" case
  const double frac = (i & 1) ? double(h) - i : 1.0 - (double(h) - i);
  const float m = v * (1 - s);
  const float n = float(v * (1.0 - s * frac));
  switch (i) {
    case 1:
      *r = n, *g = v, *b = m;
      break;
    case 2:
      *r = m, *g = v, *b = n;
      break;
    case 3:
      *r = m, *g = n, *b = v;
      break;
    case 4:
      *r = n, *g = m, *b = v;
      break;
    case 5:
      *r = v, *g = m, *b = n;
      break;
    default:
      *r = v, *g = n, *b = m;
      break;  // 0, and anything outside 0..5
  }
}

void DrawImageUprightInRect(gfx::Context& context, const gfx::Image& image, const gfx::Rect& rect) {
  context.save();
  context.translate(rect.x, rect.y);
  const gfx::Rect stored = orient(context, image.orientation(), rect.width, rect.height);
  context.drawImage(stored, image);
  context.restore();
}

void DrawImageUprightInFlippedRect(gfx::Context& context, const gfx::Image& image, const gfx::Rect& rect) {
  context.save();
  context.translate(rect.x, rect.y + rect.height);
  context.scale(1, -1);
  DrawImageUprightInRect(context, image, gfx::Rect(0, 0, rect.width, rect.height));
  context.restore();
}

void DrawImageInContext(const gfx::Image& image, KLBitmapContext& context) {
  DrawImageUprightInRect(context.context(), image, gfx::Rect(gfx::Point{}, context.size()));
}

std::unique_ptr<KLBitmapContext> CreateContextWithImage(const gfx::Image& image) {
  return renderUpright(image, image.size());
}

gfx::ImageRef ScaleImage(const gfx::ImageRef& image, float factor) {
  if (!image || factor == 1.0f) return image;
  const gfx::Size size = image->size();
  const float width = size.width <= 1 ? 1 : std::ceil(factor * size.width);
  const float height = size.height <= 1 ? 1 : std::ceil(factor * size.height);
  return renderUpright(*image, {width, height})->detachImage();
}

gfx::ImageRef ResizeImage(const gfx::ImageRef& image, uint32_t longestSide) {
  if (!image) return nullptr;
  const gfx::Size size = image->size();
  const bool wide = size.width > size.height;
  const float longer = wide ? size.width : size.height;
  if (longer == float(longestSide) || !(longer > 0)) return image;
  // The longer side becomes exactly longestSide (longestSide / L × L in floats may land just above
  // it and round up); the other is ceil(longestSide × side / L).
  const float width = wide ? float(longestSide) : scaledSide(longestSide, size.width, longer);
  const float height = wide ? scaledSide(longestSide, size.height, longer) : float(longestSide);
  return renderUpright(*image, {width, height})->detachImage();
}

gfx::ImageRef NormalizeImage(const gfx::ImageRef& image) {
  if (!image || image->orientation() == gfx::Orientation::Up) return image;
  return renderUpright(*image, image->size())->detachImage();
}

std::unique_ptr<KLBitmapContext> CreateSquareThumbnailContext(uint32_t side) {
  auto context = std::make_unique<KLBitmapContext>(gfx::Size{float(side), float(side)}, 32);
  context->flip();
  return context;
}

gfx::ImageRef CreateSquareThumbnailImageWithContext(KLBitmapContext& context, const gfx::Image& image,
                                                    uint32_t side) {
  const gfx::Size size = image.size();
  const float w = size.width, h = size.height;
  const float shorter = w < h ? w : h;
  const float k = float(side) / shorter;
  const float dx = (w - shorter) * 0.5f * k;
  const float dy = (h - shorter) * 0.5f * k;

  gfx::Context& focused = context.lockFocus();
  focused.save();
  focused.clearRect(gfx::Rect(0, 0, float(side), float(side)));
  DrawImageUprightInFlippedRect(*gfx::currentContext(), image, gfx::Rect(-dx, -dy, k * w, k * h));
  focused.restore();
  context.unlockFocus();
  return context.copyImage();
}

gfx::ImageRef CreateSquareThumbnailImage(const gfx::ImageRef& image, uint32_t side) {
  if (!image) return nullptr;
  auto context = CreateSquareThumbnailContext(side);
  return CreateSquareThumbnailImageWithContext(*context, *image, side);
}
