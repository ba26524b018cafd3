#pragma once
// Point and rectangle functions used by the crop tool and the geometric operations. They work in a
// top-left-origin space: "top" is the smaller y.
#include <cstddef>

#include "Platform/gfx/Geometry.h"

gfx::Point CGRectGetCenter(const gfx::Rect& r);
// Edges included.
bool CGRectInclusivelyContainsPoint(const gfx::Rect& r, gfx::Point p);
// p with x clamped to [minX, maxX] and y to [minY, maxY].
gfx::Point CGPointPinInRect(gfx::Point p, const gfx::Rect& r);
// The smallest rectangle holding all points; an empty rectangle at the origin for no points.
gfx::Rect CGRectMakeContainingBounds(const gfx::Point* points, size_t count);
gfx::Point CGRectGetTopLeft(const gfx::Rect& r);
gfx::Point CGRectGetTopRight(const gfx::Rect& r);
gfx::Point CGRectGetBottomRight(const gfx::Rect& r);
gfx::Point CGRectGetBottomLeft(const gfx::Rect& r);
gfx::Rect CGRectMakeFromCorners(gfx::Point a, gfx::Point b);
gfx::Rect CGRectMakeFromCenterAndSize(gfx::Point center, gfx::Size size);

// A length computed in floats, with the noise of that computation (under a thousandth of a pixel)
// dropped when it lies that close to a whole number: 800 x 0.3f is 240.00002, meant as 240.
float KLWholePixelLength(float length);
// ceil(side x scale) computed in double precision without that noise: 100 pixels at 0.3 are 30, not
// the 31 that rounding up 30.0000012 would give.
float KLScaledLength(float side, float scale);
