#pragma once

// A path of straight and cubic segments in user space, made of closed or open sub-paths. Filling
// closes every sub-path; curves are flattened after the current transform is applied.

#include <vector>

#include "Platform/gfx/Geometry.h"

namespace gfx {

enum class FillRule { NonZero, EvenOdd };

class Path {
 public:
  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point control1, Point control2, Point end);
  void closeSubpath();
  // A closed four-sided sub-path.
  void addRect(const Rect& rect);
  // The ellipse inscribed in rect, as four cubic arcs.
  void addEllipse(const Rect& rect);
  // A closed polygon through the points.
  void addPolygon(const std::vector<Point>& points);

  bool isEmpty() const { return elements_.empty(); }

  enum class Kind { Move, Line, Curve, Close };
  struct Element {
    Kind kind;
    Point points[3];
  };
  const std::vector<Element>& elements() const { return elements_; }

 private:
  std::vector<Element> elements_;
  Point start_{};
  bool open_ = false;
};

}  // namespace gfx
