/*
 * Draws into a caller-supplied pixel buffer through a stack of State records, each holding the
 * transform, alpha, blend mode, colours, line width and clip. save copies the top record and
 * restore pops it; every call reads or changes only stack_.back(). Drawing calls map y-up user
 * space to device rows with userToDevice and rasterize the shape, limited to the current clip
 * bounds, into a Coverage. They then hand that coverage with a Paint to detail::paint, which
 * applies clip, alpha and blend mode. Clip calls instead intersect their coverage with the old
 * clip. Strokes are built as filled outlines in the stroke colour.
 */
#include "Platform/gfx/Context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Platform/base/Assert.h"
#include "Platform/gfx/Painter.h"
#include "Platform/gfx/PixelKernels.h"
#include "Platform/gfx/Rasterizer.h"

namespace gfx {

using detail::align4;
using detail::Clip;
using detail::finite;
using detail::Paint;
using detail::PixmanRef;
using detail::pixmanSource;
using detail::pixmanStops;
using detail::setTransform;
using detail::snapped;
using raster::Affine;
using raster::Coverage;
using raster::IntRect;
using raster::Polygon;

// One level of the save stack. intersectClip always builds a new Clip instead of editing the old
// one, so a level copied by save keeps the clip it had.
struct Context::State {
  AffineTransform ctm;
  float alpha = 1;
  BlendMode blendMode = BlendMode::Normal;
  Color fill = Color::black();
  Color stroke = Color::black();
  float lineWidth = 1;
  Clip clip;
};

// The stack starts with one state whose clip is the whole buffer and has no mask. restore never
// pops that state, so stack_.back() always exists. The 4-byte alignment of data and stride is
// asserted because pixman wraps such buffers as 32-bit words.
Context::Context(uint8_t* data, int width, int height, size_t stride, PixelFormat format)
    : data_(data), width_(width), height_(height), stride_(stride), format_(format) {
  KL_ASSERT(width >= 0 && height >= 0);
  KL_ASSERT(stride >= size_t(width) * gfx::bytesPerPixel(format) && stride % 4 == 0);
  KL_ASSERT(data != nullptr || width == 0 || height == 0);
  KL_ASSERT(reinterpret_cast<uintptr_t>(data) % 4 == 0);
  State initial;
  initial.clip.bounds = {0, 0, width, height};
  stack_.push_back(std::move(initial));
}

Context::~Context() = default;

// ---- State

void Context::save() { stack_.push_back(stack_.back()); }

// Popping the base state is refused, so there is always a current state.
void Context::restore() {
  KL_ASSERT(stack_.size() > 1);
  stack_.pop_back();
}

// Counts saves only, so a fresh context reports 0.
int Context::saveDepth() const { return int(stack_.size()) - 1; }

AffineTransform Context::ctm() const { return stack_.back().ctm; }
void Context::translate(float tx, float ty) { stack_.back().ctm = stack_.back().ctm.translated(tx, ty); }
void Context::scale(float sx, float sy) { stack_.back().ctm = stack_.back().ctm.scaled(sx, sy); }
void Context::rotate(float angle) { stack_.back().ctm = stack_.back().ctm.rotated(angle); }
void Context::concat(const AffineTransform& t) { stack_.back().ctm = t.concat(stack_.back().ctm); }
void Context::setCtm(const AffineTransform& t) { stack_.back().ctm = t; }

void Context::setAlpha(float alpha) {
  // NaN becomes 0, so the drawing is invisible rather than undefined. Other values are clamped,
  // e.g. 1.5 becomes 1 and -2 becomes 0.
  stack_.back().alpha = std::isnan(alpha) ? 0 : std::clamp(alpha, 0.0f, 1.0f);
}
float Context::alpha() const { return stack_.back().alpha; }
void Context::setBlendMode(BlendMode mode) { stack_.back().blendMode = mode; }
BlendMode Context::blendMode() const { return stack_.back().blendMode; }
void Context::setFillColor(Color color) { stack_.back().fill = color; }
void Context::setStrokeColor(Color color) { stack_.back().stroke = color; }
void Context::setLineWidth(float width) { stack_.back().lineWidth = width; }

// ---- Helpers shared by the drawing calls

namespace {

// Applies the ctm, then flips y about the buffer height. With an identity ctm and height 100, user
// point (3, 20) lands on device (3, 80), and user y = 100 lands on row 0.
Affine userToDevice(const AffineTransform& ctm, int height) {
  Affine m{ctm.a, ctm.b, ctm.c, ctm.d, ctm.tx, ctm.ty};
  return m.then(Affine{1, 0, 0, -1, 0, double(height)});  // y up to rows counted from the top
}

// Each corner is transformed on its own, so a rotated or skewed rectangle stays a parallelogram.
// The result is a one-polygon list, as rasterize takes.
std::vector<Polygon> rectPolygon(const Rect& r, const Affine& m) {
  Polygon p(4);
  m.apply(r.minX(), r.minY(), p[0].x, p[0].y);
  m.apply(r.maxX(), r.minY(), p[1].x, p[1].y);
  m.apply(r.maxX(), r.maxY(), p[2].x, p[2].y);
  m.apply(r.minX(), r.maxY(), p[3].x, p[3].y);
  return {p};
}

// Rejects non-finite and zero-sized rectangles. Negative sizes pass and are standardized by the
// callers that need it.
bool validRect(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
         r.width != 0 && r.height != 0;
}

}  // namespace

namespace {
// Bundles the buffer with the current state's clip, alpha and blend mode for detail::paint.
void paintWith(uint8_t* data, int width, int height, size_t stride, PixelFormat format,
               const Context::State& state, const Paint& paint, const Coverage& shape) {
  detail::paint({data, width, height, stride, format}, paint, shape, state.clip, state.alpha,
                state.blendMode);
}
}  // namespace

// ---- Clip

namespace {

// The new bounds are the intersection of the coverage bounds and the old bounds. A mask is built
// only when the coverage is partial or the old clip already had one. Each mask byte is the product
// of the coverage byte and the old clip's value at that pixel.
Clip intersectClip(const Clip& old, const Coverage& coverage) {
  Clip clip;
  clip.bounds = coverage.bounds.intersection(old.bounds);
  // An empty intersection is reset to a default rectangle with no mask, so later drawing touches
  // nothing.
  if (clip.bounds.isEmpty()) {
    clip.bounds = {};
    return clip;
  }
  // Full coverage with no old mask leaves a plain rectangular clip; no per-pixel work is needed.
  if (coverage.isFull() && !old.mask) return clip;
  auto mask = std::make_shared<std::vector<uint8_t>>(size_t(clip.bounds.width()) * clip.bounds.height());
  for (int y = clip.bounds.y0; y < clip.bounds.y1; ++y) {
    uint8_t* out = mask->data() + size_t(y - clip.bounds.y0) * clip.bounds.width();
    for (int x = clip.bounds.x0; x < clip.bounds.x1; ++x) {
      unsigned c = coverage.isFull()
                       ? 255
                       : coverage.alpha[size_t(y - coverage.bounds.y0) * coverage.bounds.width() +
                                        (x - coverage.bounds.x0)];
      // Levels multiply, e.g. a half-covered edge pixel (128) inside a half-transparent old mask
      // (128) gives about 64.
      out[x - clip.bounds.x0] = uint8_t(kernels::mul255(c, old.at(x, y)));
    }
  }
  clip.mask = std::move(mask);
  return clip;
}

}  // namespace

// An invalid rectangle still goes through clipToPath as an empty path, so it narrows the clip
// rather than being skipped.
void Context::clipToRect(const Rect& rect) {
  Path path;
  if (validRect(rect)) path.addRect(rect);
  clipToPath(path, FillRule::NonZero);
}

void Context::clipToEllipse(const Rect& rect) {
  Path path;
  if (validRect(rect)) path.addEllipse(rect);
  clipToPath(path, FillRule::NonZero);
}

void Context::clipToPath(const Path& path, FillRule rule) {
  State& s = stack_.back();
  Affine m = userToDevice(s.ctm, height_);
  Coverage coverage;
  // A non-finite transform leaves the coverage default-constructed, so the clip is emptied.
  // Rasterizing is confined to the current clip bounds.
  if (finite(m)) coverage = raster::rasterize(raster::flatten(path, m), rule, s.clip.bounds);
  s.clip = intersectClip(s.clip, coverage);
}

// The new clip is the rectangle's edge coverage times the mask image's levels, sampled bilinearly
// through the inverse of the image-to-device map.
void Context::clipToMask(const Rect& rect, const Image& mask) {
  State& s = stack_.back();
  Affine toDevice = userToDevice(s.ctm, height_);
  Coverage area;
  if (validRect(rect) && finite(toDevice) && mask.width() > 0 && mask.height() > 0)
    area = raster::rasterize(rectPolygon(rect, toDevice), FillRule::NonZero, s.clip.bounds);
  // A bad rectangle, a non-finite transform, an empty mask image or an area outside the clip all
  // empty the clip.
  if (area.isEmpty()) {
    s.clip = intersectClip(s.clip, area);
    return;
  }
  // The mask image drawn into the area's bounds, as coverage bytes.
  Rect r = rect.standardized();
  // Maps mask pixel (u, v), with v counted down from the top row, onto the y-up rectangle. For
  // rect (0, 0, 200, 100) and a 100×50 mask, pixel (0, 0) goes to (0, 100) and pixel (100, 50) to
  // (200, 0).
  Affine imageToUser{r.width / mask.width(), 0, 0, -r.height / mask.height(), r.minX(), r.maxY()};
  Affine deviceToImage;
  Coverage coverage;
  coverage.bounds = area.bounds;
  if (imageToUser.then(toDevice).invert(deviceToImage)) {
    const int w = area.bounds.width(), h = area.bounds.height();
    // pixman needs row strides that are multiples of 4 bytes. The levels buffer is read with this
    // stride, while coverage.alpha is packed at width w.
    size_t stride = align4(size_t(w));
    std::vector<uint8_t> levels(stride * h, 0);
    PixmanRef source = pixmanSource(mask, true);
    PixmanRef target;
    // An 8-bit alpha target wrapping levels, whose pixel (0, 0) is device pixel (x0, y0) of the
    // area.
    target.image =
        pixman_image_create_bits(PIXMAN_a8, w, h, reinterpret_cast<uint32_t*>(levels.data()), int(stride));
    // If any pixman step fails, levels stay 0 and the area's pixels end up fully clipped out.
    if (source.image && target.image && setTransform(source.image, snapped(deviceToImage))) {
      pixman_image_set_filter(source.image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
      // Pad repeat extends the edge pixels, so samples near the rectangle's border do not fade
      // towards the outside of the image.
      pixman_image_set_repeat(source.image, PIXMAN_REPEAT_PAD);
      // The source is offset by the area origin, so deviceToImage is evaluated at true device
      // coordinates.
      pixman_image_composite32(PIXMAN_OP_SRC, source.image, nullptr, target.image, area.bounds.x0,
                               area.bounds.y0, 0, 0, 0, 0, w, h);
    }
    coverage.alpha.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned edge = area.isFull() ? 255 : area.alpha[size_t(y) * w + x];
        coverage.alpha[size_t(y) * w + x] = uint8_t(kernels::mul255(levels[y * stride + x], edge));
      }
  } else {
    // A transform that cannot be inverted (e.g. zero scale) empties the clip.
    coverage.bounds = {};
  }
  s.clip = intersectClip(s.clip, coverage);
}

// Maps the clip's device bounds back through the inverse of userToDevice. Only the bounds are
// used, so a mask's transparent parts still count as inside.
Rect Context::clipBoundingBox() const {
  const State& s = stack_.back();
  if (s.clip.bounds.isEmpty()) return {};
  Affine m = userToDevice(s.ctm, height_), inverse;
  if (!m.invert(inverse)) return {};
  AffineTransform t{float(inverse.a), float(inverse.b),  float(inverse.c),
                    float(inverse.d), float(inverse.tx), float(inverse.ty)};
  const IntRect& b = s.clip.bounds;
  return t.apply(Rect(float(b.x0), float(b.y0), float(b.width()), float(b.height())));
}

// ---- Filling and stroking

void Context::clearRect(const Rect& rect) {
  // A Clear paint ignores the fill colour. The rectangle is still limited by the clip, alpha and
  // blend mode of the current state.
  const State& s = stack_.back();
  Affine m = userToDevice(s.ctm, height_);
  if (!validRect(rect) || !finite(m)) return;
  Paint paint;
  paint.kind = Paint::Kind::Clear;
  paintWith(data_, width_, height_, stride_, format_, s, paint,
            raster::rasterize(rectPolygon(rect, m), FillRule::NonZero, s.clip.bounds));
}

// An invalid rectangle leaves the path empty, and fillPath then draws nothing.
void Context::fillRect(const Rect& rect) {
  Path path;
  if (validRect(rect)) path.addRect(rect);
  fillPath(path, FillRule::NonZero);
}

void Context::fillEllipse(const Rect& rect) {
  Path path;
  if (validRect(rect)) path.addEllipse(rect);
  fillPath(path, FillRule::NonZero);
}

void Context::fillPath(const Path& path, FillRule rule) {
  const State& s = stack_.back();
  Affine m = userToDevice(s.ctm, height_);
  // An empty path or a non-finite transform draws nothing.
  if (path.isEmpty() || !finite(m)) return;
  Paint paint;
  paint.pixel = s.fill.premultipliedPixel();
  paintWith(data_, width_, height_, stride_, format_, s, paint,
            raster::rasterize(raster::flatten(path, m), rule, s.clip.bounds));
}

// Builds the stroke as a band between an outer rectangle grown by w/2 and an inner one shrunk by
// w/2, filled even-odd. For rect (0, 0, 10, 10) and w = 2, the outer rectangle spans -1..11 and
// the inner 1..9. When either side is not wider than w, the inner rectangle is left out and the
// area is filled solid.
void Context::strokeRect(const Rect& rect) {
  const State& s = stack_.back();
  float w = s.lineWidth;
  if (!validRect(rect) || !(w > 0) || !std::isfinite(w)) return;
  Rect r = rect.standardized();
  Path path;
  path.addRect(r.insetBy(-w / 2, -w / 2));
  if (r.width > w && r.height > w) path.addRect(r.insetBy(w / 2, w / 2));
  // s refers to the live top state, so the fill colour is copied out first. The stroke colour is
  // then swapped in, because fillPath reads the fill colour, and the old fill is put back
  // afterwards.
  Color fill = s.fill;
  stack_.back().fill = s.stroke;
  fillPath(path, FillRule::EvenOdd);
  stack_.back().fill = fill;
}

// Strokes a line as a quadrilateral offset by half the width along the unit normal, with no caps
// past the endpoints. From (0, 0) to (10, 0) at w = 4: nx = 0 and ny = 2, giving corners (0, 2),
// (10, 2), (10, -2) and (0, -2). Zero-length, non-finite or zero-width lines draw nothing.
void Context::strokeLine(Point from, Point to) {
  const State& s = stack_.back();
  double dx = double(to.x) - from.x, dy = double(to.y) - from.y;
  double length = std::hypot(dx, dy);
  float w = s.lineWidth;
  if (!(length > 0) || !std::isfinite(length) || !(w > 0) || !std::isfinite(w)) return;
  double nx = -dy / length * w / 2, ny = dx / length * w / 2;
  Path path;
  path.addPolygon({{float(from.x + nx), float(from.y + ny)},
                   {float(to.x + nx), float(to.y + ny)},
                   {float(to.x - nx), float(to.y - ny)},
                   {float(from.x - nx), float(from.y - ny)}});
  Color fill = s.fill;
  stack_.back().fill = s.stroke;
  fillPath(path, FillRule::NonZero);
  stack_.back().fill = fill;
}

// ---- Gradients

namespace {

// Takes over the reference to gradient and releases it on every path once it is non-null. pixman's
// image transform maps destination to source, hence the inverse of toDevice.
void paintGradient(const Context::State& s, pixman_image_t* gradient, const Affine& toDevice,
                   GradientExtend extend, uint8_t* data, int width, int height, size_t stride,
                   PixelFormat format) {
  Affine inverse;
  if (!gradient) return;
  if (toDevice.invert(inverse) && setTransform(gradient, inverse)) {
    // Both pads the end colours beyond the ends; anything else leaves pixels outside the gradient
    // transparent.
    pixman_image_set_repeat(gradient,
                            extend == GradientExtend::Both ? PIXMAN_REPEAT_PAD : PIXMAN_REPEAT_NONE);
    Paint paint;
    paint.kind = Paint::Kind::Pixman;
    paint.source = gradient;
    Coverage everywhere;
    // A coverage spanning the whole clip bounds, so the gradient fills everything the clip lets
    // through.
    everywhere.bounds = s.clip.bounds;
    detail::paint({data, width, height, stride, format}, paint, everywhere, s.clip, s.alpha, s.blendMode);
  }
  pixman_image_unref(gradient);
}

}  // namespace

void Context::drawLinearGradient(const Gradient& gradient, Point start, Point end, GradientExtend extend) {
  const State& s = stack_.back();
  Affine m = userToDevice(s.ctm, height_);
  // Equal start and end points give no direction, so nothing is drawn.
  if (gradient.stops.empty() || !finite(m) || (start == end)) return;
  auto stops = pixmanStops(gradient);
  pixman_point_fixed_t p1{pixman_double_to_fixed(start.x), pixman_double_to_fixed(start.y)};
  pixman_point_fixed_t p2{pixman_double_to_fixed(end.x), pixman_double_to_fixed(end.y)};
  paintGradient(s, pixman_image_create_linear_gradient(&p1, &p2, stops.data(), int(stops.size())), m, extend,
                data_, width_, height_, stride_, format_);
}

void Context::drawRadialGradient(const Gradient& gradient, Point startCenter, float startRadius,
                                 Point endCenter, float endRadius, GradientExtend extend) {
  const State& s = stack_.back();
  Affine m = userToDevice(s.ctm, height_);
  // The !(r >= 0) form also rejects NaN radii. Two identical circles define no gradient.
  if (gradient.stops.empty() || !finite(m) || !(startRadius >= 0) || !(endRadius >= 0) ||
      (startRadius == endRadius && startCenter == endCenter))
    return;
  auto stops = pixmanStops(gradient);
  pixman_point_fixed_t c1{pixman_double_to_fixed(startCenter.x), pixman_double_to_fixed(startCenter.y)};
  pixman_point_fixed_t c2{pixman_double_to_fixed(endCenter.x), pixman_double_to_fixed(endCenter.y)};
  paintGradient(
      s,
      pixman_image_create_radial_gradient(&c1, &c2, pixman_double_to_fixed(startRadius),
                                          pixman_double_to_fixed(endRadius), stops.data(), int(stops.size())),
      m, extend, data_, width_, height_, stride_, format_);
}

// ---- Images

void Context::drawImage(const Rect& rect, const Image& image) {
  const State& s = stack_.back();
  Affine toDevice = userToDevice(s.ctm, height_);
  if (!validRect(rect) || !finite(toDevice) || image.width() <= 0 || image.height() <= 0) return;
  Rect r = rect.standardized();
  // Image pixels (u right, v down from the top row) onto the rectangle in y-up user space.
  Affine imageToUser{double(r.width) / image.width(),    0,        0,
                     -double(r.height) / image.height(), r.minX(), r.maxY()};
  // For a 100×50 image in rect (10, 20, 100, 50), with an identity ctm and buffer height 300, this
  // gives a = d = 1, tx = 10 and ty = 230, a whole-pixel placement.
  Affine imageToDevice = snapped(imageToUser.then(toDevice));
  // Painted once: a turned rectangle's coverage is made chunk by chunk as it paints.
  Coverage shape = raster::deferredCoverage(rectPolygon(r, toDevice), FillRule::NonZero, s.clip.bounds);
  if (shape.isEmpty()) return;

  // Pixels placed at whole-pixel offsets: copied or blended row by row.
  auto placed = [&](const Image& pixels, const Affine& m) {
    // Only unscaled, unrotated maps with integer offsets qualify for the copy-or-blend path.
    // Everything else falls through to reduction or sampling.
    if (!(m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.tx == std::round(m.tx) &&
          m.ty == std::round(m.ty)))
      return false;
    Paint paint;
    paint.kind = Paint::Kind::PlacedImage;
    paint.image = &pixels;
    paint.dx = int(m.tx);
    paint.dy = int(m.ty);
    paintWith(data_, width_, height_, stride_, format_, s, paint, shape);
    return true;
  };
  if (placed(image, imageToDevice)) return;

  // Large reductions: average whole blocks first, so that bilinear sampling sees no detail finer
  // than about a device pixel.
  const Image* source = &image;
  ImageRef reduced;
  double scaleU = std::hypot(imageToDevice.a, imageToDevice.b);
  double scaleV = std::hypot(imageToDevice.c, imageToDevice.d);
  // Reduces by whole blocks of floor(1 / scale), capped at the image size. A 1000-pixel-wide image
  // drawn 200 pixels wide has scaleU 0.2, giving fx = 5.
  int fx = scaleU < 0.5 ? int(std::min(double(image.width()), std::floor(1 / scaleU))) : 1;
  int fy = scaleV < 0.5 ? int(std::min(double(image.height()), std::floor(1 / scaleV))) : 1;
  if (fx > 1 || fy > 1) {
    // Rounds up so a partial last block is still averaged, e.g. 1001 / 5 gives 201 columns.
    const int w = (image.width() + fx - 1) / fx, h = (image.height() + fy - 1) / fy;
    const int bpp = image.bytesPerPixel();
    size_t stride = (size_t(w) * bpp + 15) / 16 * 16;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[stride * h]);
    if (bpp == 4)
      kernels::boxReduceArgb(image.data(), image.stride(), image.width(), image.height(), fx, fy,
                             pixels.get(), stride);
    else
      kernels::boxReduceGray(image.data(), image.stride(), image.width(), image.height(), fx, fy,
                             pixels.get(), stride);
    reduced = Image::create(std::move(pixels), {w, h, stride, image.format()}, image.orientation(),
                            image.isOpaque());
    source = reduced.get();
    // Reduced pixel (u, v) covers original pixels starting at (fx·u, fy·v), so the block scale is
    // applied before the old image-to-device map.
    imageToDevice = Affine{double(fx), 0, 0, double(fy), 0, 0}.then(imageToDevice);
    // Reductions by whole blocks (a quarter, an eighth): the averages land on device pixels as they are.
    if (placed(*source, snapped(imageToDevice))) return;
  }

  Paint paint;
  paint.kind = Paint::Kind::TransformedImage;
  paint.image = source;
  // A transform that cannot be inverted draws nothing.
  if (!imageToDevice.invert(paint.deviceToImage)) return;
  paint.deviceToImage = snapped(paint.deviceToImage);
  const Affine& m = paint.deviceToImage;
  auto unit = [](double v) { return v == 0 || v == 1 || v == -1; };
  // Set for device-to-image maps whose entries are 0 or ±1, with exactly one of a and b non-zero,
  // and whose offsets are whole pixels: quarter turns and flips.
  paint.exact = unit(m.a) && unit(m.b) && unit(m.c) && unit(m.d) && (m.a == 0) != (m.b == 0) &&
                m.tx == std::round(m.tx) && m.ty == std::round(m.ty);
  paintWith(data_, width_, height_, stride_, format_, s, paint, shape);
}

}  // namespace gfx
