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
