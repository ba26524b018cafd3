/*
 * Builds a path as a flat list of Move, Line, Curve and Close elements. start_ and open_ track the
 * current sub-path, so a segment added after a close, or before any move, first reopens a sub-path
 * at start_. The shape helpers are built only from these four calls.
 */
#include "Platform/gfx/Path.h"

namespace gfx {

void Path::moveTo(Point p) {
  elements_.push_back({Kind::Move, {p, {}, {}}});
  start_ = p;
  open_ = true;
}

void Path::lineTo(Point p) {
  // With no open sub-path, the segment starts a new one at start_, the point of the last moveTo,
  // so drawing continues from where the closed sub-path began.
  if (!open_) moveTo(start_);
  elements_.push_back({Kind::Line, {p, {}, {}}});
}

void Path::curveTo(Point control1, Point control2, Point end) {
  if (!open_) moveTo(start_);
  elements_.push_back({Kind::Curve, {control1, control2, end}});
}

void Path::closeSubpath() {
  // A second close in a row adds no element.
  if (!open_) return;
  elements_.push_back({Kind::Close, {}});
  open_ = false;
}

void Path::addRect(const Rect& r) {
  moveTo({r.minX(), r.minY()});
  lineTo({r.maxX(), r.minY()});
  lineTo({r.maxX(), r.maxY()});
  lineTo({r.minX(), r.maxY()});
  closeSubpath();
}

void Path::addEllipse(const Rect& rect) {
  Rect r = rect.standardized();
  // The control-point distance that makes a cubic quarter arc closest to a circle.
  constexpr double kappa = 0.5522847498307936;
  double cx = r.x + 0.5 * r.width, cy = r.y + 0.5 * r.height;
  double rx = 0.5 * r.width, ry = 0.5 * r.height;
  // Example: a 100 × 60 rect gives rx 50 and ry 30, so the control points sit 27.6 and 16.6 from
  // each axis end.
  double ox = rx * kappa, oy = ry * kappa;
  auto P = [](double x, double y) { return Point{float(x), float(y)}; };
  // The four arcs run from the right end, through the ends at cy + ry, at the left and at cy − ry,
  // and back to the start.
  moveTo(P(cx + rx, cy));
  curveTo(P(cx + rx, cy + oy), P(cx + ox, cy + ry), P(cx, cy + ry));
  curveTo(P(cx - ox, cy + ry), P(cx - rx, cy + oy), P(cx - rx, cy));
  curveTo(P(cx - rx, cy - oy), P(cx - ox, cy - ry), P(cx, cy - ry));
  curveTo(P(cx + ox, cy - ry), P(cx + rx, cy - oy), P(cx + rx, cy));
  closeSubpath();
}

void Path::addPolygon(const std::vector<Point>& points) {
  if (points.empty()) return;
  // One point yields only a Move and a Close.
  moveTo(points[0]);
  for (size_t i = 1; i < points.size(); ++i) lineTo(points[i]);
  closeSubpath();
}

}  // namespace gfx
