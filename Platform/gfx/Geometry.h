#pragma once

// Points, sizes, rectangles and affine transforms in floats, as the drawing context and the image
// code use them. A transform maps a point p to (a·x + c·y + tx, b·x + d·y + ty); the product is
// computed in double precision and stored as float.

#include <cmath>

namespace gfx {

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  float width = 0;
  float height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  Rect() = default;
  Rect(float x, float y, float width, float height) : x(x), y(y), width(width), height(height) {}
  Rect(Point origin, Size size) : x(origin.x), y(origin.y), width(size.width), height(size.height) {}

  Point origin() const { return {x, y}; }
  Size size() const { return {width, height}; }
  // Edges of the standardised rectangle (a negative width or height counts from the other side).
  float minX() const { return width < 0 ? x + width : x; }
  float maxX() const { return width < 0 ? x : x + width; }
  float minY() const { return height < 0 ? y + height : y; }
  float maxY() const { return height < 0 ? y : y + height; }
  float midX() const { return float(double(x) + 0.5 * double(width)); }
  float midY() const { return float(double(y) + 0.5 * double(height)); }
  bool isEmpty() const { return !(width != 0 && height != 0) || std::isnan(width) || std::isnan(height); }
  // The rectangle with a non-negative width and height.
  Rect standardized() const { return {minX(), minY(), std::fabs(width), std::fabs(height)}; }
  // The common part; an empty rectangle at the origin when there is none.
  Rect intersection(const Rect& other) const;
  // The smallest rectangle holding both; an empty one does not count.
  Rect united(const Rect& other) const;
  // The smallest rectangle with whole-number edges that holds this one.
  Rect integral() const;
  Rect insetBy(float dx, float dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
  Rect offsetBy(float dx, float dy) const { return {x + dx, y + dy, width, height}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct AffineTransform {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }
  static AffineTransform makeTranslation(float tx, float ty) { return {1, 0, 0, 1, tx, ty}; }
  static AffineTransform makeScale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Counter-clockwise by angle radians when y grows upwards.
  static AffineTransform makeRotation(float angle);

  // this then other: a point is mapped by *this first, then by other.
  AffineTransform concat(const AffineTransform& other) const;
  // The transform that translates, scales or rotates first and then applies *this (as the drawing
  // context's translate/scale/rotate do to its current transform).
  AffineTransform translated(float tx, float ty) const { return makeTranslation(tx, ty).concat(*this); }
  AffineTransform scaled(float sx, float sy) const { return makeScale(sx, sy).concat(*this); }
  AffineTransform rotated(float angle) const { return makeRotation(angle).concat(*this); }
  // The inverse; *this unchanged when it is not invertible.
  AffineTransform inverted() const;
  bool isInvertible() const;
  bool isIdentity() const { return *this == AffineTransform{}; }

  Point apply(Point p) const;
  Size apply(Size s) const;  // the linear part only
  // The bounding box of the transformed rectangle.
  Rect apply(const Rect& r) const;

  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace gfx
