#pragma once

// Turns filled shapes into 8-bit coverage masks in device pixels (y down): the drawing context's
// path filling, clipping to shapes and the anti-aliased edges of transformed images go through it.

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "Platform/gfx/Path.h"

namespace gfx::raster {

struct IntRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
  IntRect intersection(const IntRect& o) const;
  friend bool operator==(const IntRect&, const IntRect&) = default;
};

// A transform in double precision, same convention as AffineTransform.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  void apply(double x, double y, double& ox, double& oy) const {
    ox = a * x + c * y + tx;
    oy = b * x + d * y + ty;
  }
  Affine then(const Affine& o) const;  // *this first, then o
  bool invert(Affine& out) const;
};

struct PointD {
  double x, y;
};
using Polygon = std::vector<PointD>;

// An allocator whose resize leaves new bytes as the allocator gives them: coverage is written in full
// once sized, in bands, and the pages of a large one are first touched there, on every thread.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0)
      ::new (static_cast<void*>(p)) U;
    else
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

class Scanner;

// Coverage of a shape over `bounds`: one byte per pixel, rows of bounds.width() bytes. An empty
// `alpha` with non-empty bounds means every pixel of bounds is fully covered, unless `scanner` is
// set: then the bytes are made on demand, rows at a time (deferredCoverage).
struct Coverage {
  IntRect bounds;
  std::vector<uint8_t, UninitializedAllocator<uint8_t>> alpha;
  std::shared_ptr<const Scanner> scanner;
  bool isFull() const { return alpha.empty() && !scanner; }
  bool isEmpty() const { return bounds.isEmpty(); }
};

// Working memory of a Scanner's caller, kept from call to call (one per thread).
struct ScanWork;
struct ScanWorkDeleter {
  void operator()(ScanWork* work) const;
};
using ScanWorkRef = std::unique_ptr<ScanWork, ScanWorkDeleter>;

// The edges of polygons under a fill rule, limited to `limit`, ready to give coverage rows: sampled
// on 16 sub-rows per pixel with exact horizontal coverage. Const calls may run on several threads.
class Scanner {
 public:
  Scanner(const std::vector<Polygon>& polygons, FillRule rule, const IntRect& limit);
  ~Scanner();
  // The pixels the polygons touch within the limit (empty for none, or for a point that is not finite).
  const IntRect& bounds() const { return bounds_; }
  // Coverage bytes of rows [y0, y1) and columns [x0, x1) (within bounds) into `out`, rows `stride`
  // bytes apart; the same bytes whichever rows and columns one call covers.
  void rows(int y0, int y1, int x0, int x1, uint8_t* out, size_t stride, ScanWorkRef& work) const;

  struct Edge;

 private:
  FillRule rule_;
  std::vector<Edge> edges_;
  IntRect bounds_;
};

// The path's sub-paths as closed polygons in device space, curves flattened to within a fiftieth of a
// pixel.
std::vector<Polygon> flatten(const Path& path, const Affine& toDevice);

// The coverage of the polygons under the fill rule, limited to `limit`. Axis-aligned rectangles
// are covered exactly (and come back full, without a mask, when their edges lie on whole pixels);
// other shapes are sampled on 16 sub-rows per pixel with exact horizontal coverage.
Coverage rasterize(const std::vector<Polygon>& polygons, FillRule rule, const IntRect& limit);
// The same coverage, for a shape painted once: other shapes come with their scanner instead of their
// bytes, which the painter makes chunk by chunk (never all at once).
Coverage deferredCoverage(const std::vector<Polygon>& polygons, FillRule rule, const IntRect& limit);

// When the polygons are one axis-aligned rectangle (within a thousandth of a pixel), its edges.
bool axisAlignedRect(const std::vector<Polygon>& polygons, double& x0, double& y0, double& x1, double& y1);

}  // namespace gfx::raster
