/*
 * Rectangle helpers for a top-left-origin space, built on gfx::Rect's min and max accessors, plus
 * two length functions. Both length functions snap a float result to the nearest whole pixel when
 * it lies within a thousandth of it; the second rounds every other product up.
 */
#include "Classes/editing/KLGeometryHelpers.h"

#include <algorithm>
#include <cmath>

gfx::Point CGRectGetCenter(const gfx::Rect& r) { return {r.midX(), r.midY()}; }

bool CGRectInclusivelyContainsPoint(const gfx::Rect& r, gfx::Point p) {
  return r.minX() <= p.x && p.x <= r.maxX() && r.minY() <= p.y && p.y <= r.maxY();
}

gfx::Point CGPointPinInRect(gfx::Point p, const gfx::Rect& r) {
  return {std::clamp(p.x, r.minX(), r.maxX()), std::clamp(p.y, r.minY(), r.maxY())};
}

gfx::Rect CGRectMakeContainingBounds(const gfx::Point* points, size_t count) {
  if (count == 0) return {};
  // One pass keeps running minima and maxima, starting from the first point; the size is their
  // spread, so a single point gives a zero-size rectangle at that point.
  float x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
  for (size_t i = 1; i < count; ++i) {
    x0 = std::min(x0, points[i].x);
    x1 = std::max(x1, points[i].x);
    y0 = std::min(y0, points[i].y);
    y1 = std::max(y1, points[i].y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

gfx::Point CGRectGetTopLeft(const gfx::Rect& r) { return {r.minX(), r.minY()}; }
gfx::Point CGRectGetTopRight(const gfx::Rect& r) { return {r.maxX(), r.minY()}; }
gfx::Point CGRectGetBottomRight(const gfx::Rect& r) { return {r.maxX(), r.maxY()}; }
gfx::Point CGRectGetBottomLeft(const gfx::Rect& r) { return {r.minX(), r.maxY()}; }

gfx::Rect CGRectMakeFromCorners(gfx::Point a, gfx::Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

gfx::Rect CGRectMakeFromCenterAndSize(gfx::Point center, gfx::Size size) {
  // Half the size is subtracted in double precision: centre (3, 3) with size 5 x 5 gives origin
  // (0.5, 0.5).
  return {float(double(center.x) - 0.5 * double(size.width)),
          float(double(center.y) - 0.5 * double(size.height)), size.width, size.height};
}

float KLWholePixelLength(float length) {
  const float whole = std::round(length);
  return std::fabs(length - whole) < 1e-3f ? whole : length;
}

float KLScaledLength(float side, float scale) {
  const double length = double(side) * double(scale);
  const double whole = std::round(length);
  // A product further than the tolerance from a whole number rounds up: 10 x 0.25 = 2.5 gives 3.
  return float(std::fabs(length - whole) < 1e-3 ? whole : std::ceil(length));
}
