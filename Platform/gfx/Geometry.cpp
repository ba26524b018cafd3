/*
 * Implements the rectangle and affine-transform operations. Rectangles are read through their
 * standardised edges, so negative sizes work, and products, inverses and mappings are worked out
 * in double and rounded to float once.
 */
#include "Platform/gfx/Geometry.h"

#include <algorithm>

namespace gfx {

Rect Rect::intersection(const Rect& other) const {
  float x0 = std::max(minX(), other.minX());
  float y0 = std::max(minY(), other.minY());
  float x1 = std::min(maxX(), other.maxX());
  float y1 = std::min(maxY(), other.maxY());
  // The negated test also counts NaN edges as no overlap; rectangles that only touch (x1 == x0)
  // give the empty default rectangle.
  if (!(x1 > x0 && y1 > y0)) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::united(const Rect& other) const {
  // An empty side is skipped: uniting {0, 0, 0, 5} with {2, 2, 1, 1} gives {2, 2, 1, 1}, not a box
  // reaching the origin.
  if (isEmpty()) return other.standardized();
  if (other.isEmpty()) return standardized();
  float x0 = std::min(minX(), other.minX());
  float y0 = std::min(minY(), other.minY());
  float x1 = std::max(maxX(), other.maxX());
  float y1 = std::max(maxY(), other.maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::integral() const {
  if (isEmpty()) return {};
  // Rounds outwards: {0.5, 1.2, 2, 1} becomes {0, 1, 3, 2}.
  float x0 = std::floor(minX());
  float y0 = std::floor(minY());
  float x1 = std::ceil(maxX());
  float y1 = std::ceil(maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

AffineTransform AffineTransform::makeRotation(float angle) {
  float s = std::sin(angle);
  float c = std::cos(angle);
  // With p' = (a·x + c·y, b·x + d·y), an angle of π/2 gives a = 0, b = 1, c = -1, so (1, 0) maps
  // to (0, 1).
  return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& o) const {
  // Row-vector convention: p' = p · this · o.
  double na = double(a) * o.a + double(b) * o.c;
  double nb = double(a) * o.b + double(b) * o.d;
  double nc = double(c) * o.a + double(d) * o.c;
  double nd = double(c) * o.b + double(d) * o.d;
  double ntx = double(tx) * o.a + double(ty) * o.c + o.tx;
  double nty = double(tx) * o.b + double(ty) * o.d + o.ty;
  return {float(na), float(nb), float(nc), float(nd), float(ntx), float(nty)};
}

bool AffineTransform::isInvertible() const {
  double det = double(a) * d - double(b) * c;
  return det != 0 && std::isfinite(det);
}

AffineTransform AffineTransform::inverted() const {
  double det = double(a) * d - double(b) * c;
  // A zero or non-finite determinant returns the transform unchanged, which is then no inverse;
  // isInvertible tells the cases apart.
  if (det == 0 || !std::isfinite(det)) return *this;
  double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  double itx = -(tx * ia + ty * ic);
  double ity = -(tx * ib + ty * id);
  return {float(ia), float(ib), float(ic), float(id), float(itx), float(ity)};
}

Point AffineTransform::apply(Point p) const {
  return {float(double(a) * p.x + double(c) * p.y + tx), float(double(b) * p.x + double(d) * p.y + ty)};
}

Size AffineTransform::apply(Size s) const {
  return {float(double(a) * s.width + double(c) * s.height),
          float(double(b) * s.width + double(d) * s.height)};
}

Rect AffineTransform::apply(const Rect& r) const {
  Point corners[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                      apply(Point{r.maxX(), r.maxY()}), apply(Point{r.minX(), r.maxY()})};
  // All four corners are mapped because after a rotation any of them can be an extreme.
  float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (const Point& p : corners) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace gfx
