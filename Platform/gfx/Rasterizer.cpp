/*
 * Turns shapes into coverage masks. flatten maps each sub-path through the transform into
 * device-space polygons, replacing curves with short line segments. rasterize and deferredCoverage
 * first try the exact rectangle path; otherwise a Scanner gathers the non-horizontal edges, sorted
 * by top y, and their pixel bounds. Scanner::rows samples 16 sub-rows per pixel, sums the spans
 * between crossings into a RowAccumulator and emits bytes. rasterize fills every row at once in
 * bands, one ScanWork per band, while deferredCoverage hands the scanner over for later rows.
 */
#include "Platform/gfx/Rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/base/ParallelBands.h"

namespace gfx::raster {

// An empty result always becomes the all-zero rect, so empty rects compare equal: {0,0,5,5} with
// {10,10,20,20} gives {10,10,5,5}, which is empty, so {0,0,0,0} is returned.
IntRect IntRect::intersection(const IntRect& o) const {
  IntRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  if (r.isEmpty()) return {};
  return r;
}

// Substituting this transform's apply into o's gives the coefficients, e.g. a·o.a + b·o.c, so
// applying the result equals applying *this and then o.
Affine Affine::then(const Affine& o) const {
  return {a * o.a + b * o.c, a * o.b + b * o.d,          c * o.a + d * o.c,
          c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
}

// A zero or non-finite determinant fails before `out` is touched; otherwise `out` is written even
// when its translation turns out non-finite and false is returned. A uniform scale of 2 inverts to
// 0.5.
bool Affine::invert(Affine& out) const {
  double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return false;
  double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  out = {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
  return std::isfinite(out.tx) && std::isfinite(out.ty);
}

namespace {

// Allowed distance between a curve and its segments; it sets the segment count in flattenCurve.
constexpr double kFlatness = 0.02;  // device pixels
// Each sample row adds 1/16 of a pixel's coverage, so 16 full sub-rows make a whole pixel.
constexpr int kSubRows = 16;
// A band is kPixelsPerBand / width + 1 rows: 1000 pixels wide gives 66 rows.
constexpr size_t kPixelsPerBand = size_t{1} << 16;  // rows of a band: enough pixels to be worth a thread

// Appends n points at t = i/n for i from 1, leaving out p0, which the caller has already pushed.
// The largest second difference bounds how far the curve strays from its chords: dd = 6 gives n =
// ceil(sqrt(0.75·6/0.02)) = 15. A non-finite dd yields a single segment, and n is clamped to
// 1..1000.
void flattenCurve(Polygon& out, PointD p0, PointD p1, PointD p2, PointD p3) {
  double ddx = std::max(std::fabs(p0.x - 2 * p1.x + p2.x), std::fabs(p1.x - 2 * p2.x + p3.x));
  double ddy = std::max(std::fabs(p0.y - 2 * p1.y + p2.y), std::fabs(p1.y - 2 * p2.y + p3.y));
  double dd = std::hypot(ddx, ddy);
  int n = std::isfinite(dd) ? int(std::ceil(std::sqrt(0.75 * dd / kFlatness))) : 1;
  n = std::clamp(n, 1, 1000);
  for (int i = 1; i <= n; ++i) {
    double t = double(i) / n, u = 1 - t;
    double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    out.push_back(
        {w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y});
  }
}

// Per-row accumulation of span coverage: `part` holds partial pixels, `diff` the starts and ends of
// runs of whole pixels (summed along the row). Only the entries a row's spans touch are visited: a row
// of a large shape has a few dozen of them, and between two the coverage does not change.
struct RowAccumulator {
  // Both hold width + 1 entries, so a span ending exactly at the right edge can write index width.
  std::vector<float> part, diff;
  std::vector<int> touched;  // indices of entries that may be non-zero
  int width;
  explicit RowAccumulator(int w) : part(size_t(w) + 1), diff(size_t(w) + 1), width(w) {}
  // Only touched entries are reset, so clearing costs as much as the row's spans rather than its
  // width.
  void clear() {
    for (const int i : touched) part[size_t(i)] = diff[size_t(i)] = 0.0f;
    touched.clear();
  }
  // With weight 1/16, a = 2.25 and b = 5.5 add 0.75/16 to part[2], +1/16 to diff[3], −1/16 to
  // diff[5] and 0.5/16 to part[5]: pixels 3 and 4 get 1/16 through the running sum.
  void addSpan(double a, double b, float weight) {
    a = std::clamp(a, 0.0, double(width));
    b = std::clamp(b, 0.0, double(width));
    if (!(b > a)) return;
    int ia = int(a), ib = int(b);
    if (ia == ib) {
      part[ia] += float(b - a) * weight;
      touched.push_back(ia);
      return;
    }
    part[ia] += float(ia + 1 - a) * weight;
    diff[ia + 1] += weight;
    diff[ib] -= weight;
    touched.insert(touched.end(), {ia, ia + 1, ib});
    if (ib < width) part[ib] += float(b - ib) * weight;
  }
  // Sums of many float weights can drift slightly outside 0..1; the clamp keeps every byte within
  // 0..255.
  static uint8_t level(float c) { return c <= 0 ? 0 : c >= 1 ? 255 : uint8_t(std::lround(c * 255.0f)); }
  // The row's coverage bytes: the running sum of `diff` plus `part`, pixel by pixel (the untouched
  // entries are 0 and change nothing).
  void emit(uint8_t* out) {
    // Indices are visited left to right, and each only once, so no diff is added to the run twice.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    float run = 0;
    int x = 0;
    for (const int i : touched) {
      // Index width only ends spans at the right edge; it has no pixel.
      if (i >= width) break;
      std::memset(out + x, level(run), size_t(i - x));
      run += diff[size_t(i)];
      // part belongs to this pixel alone, so it is added to the output but not to the run.
      out[i] = level(run + part[size_t(i)]);
      x = i + 1;
    }
    std::memset(out + x, level(run), size_t(width - x));
  }
};

}  // namespace

// A sub-path with fewer than three points covers nothing and is dropped; the Scanner closes each
// polygon by joining its last point to its first.
std::vector<Polygon> flatten(const Path& path, const Affine& m) {
  std::vector<Polygon> polygons;
  Polygon current;
  auto finish = [&] {
    if (current.size() >= 3) polygons.push_back(std::move(current));
    current.clear();
  };
  auto map = [&](Point p) {
    PointD q;
    m.apply(p.x, p.y, q.x, q.y);
    return q;
  };
  for (const Path::Element& e : path.elements()) {
    switch (e.kind) {
      case Path::Kind::Move:
        finish();
        current.push_back(map(e.points[0]));
        break;
      case Path::Kind::Line:
        current.push_back(map(e.points[0]));
        break;
      case Path::Kind::Curve:
        // A curve with no current point starts from its first control point.
        if (current.empty()) current.push_back(map(e.points[0]));
        flattenCurve(current, current.back(), map(e.points[0]), map(e.points[1]), map(e.points[2]));
        break;
      case Path::Kind::Close:
        finish();
        break;
    }
  }
  finish();
  return polygons;
}

// Works on a copy: a repeated closing point is dropped, then the four corners must alternate
// horizontal and vertical sides in either order. (1,1),(4,1),(4,3),(1,3) gives x 1..4, y 1..3 from
// the opposite corners 0 and 2.
bool axisAlignedRect(const std::vector<Polygon>& polygons, double& x0, double& y0, double& x1, double& y1) {
  if (polygons.size() != 1) return false;
  Polygon p = polygons[0];
  if (p.size() == 5 && p[4].x == p[0].x && p[4].y == p[0].y) p.pop_back();
  if (p.size() != 4) return false;
  auto same = [](double a, double b) { return std::fabs(a - b) <= 1e-3; };
  bool horizontalFirst =
      same(p[0].y, p[1].y) && same(p[1].x, p[2].x) && same(p[2].y, p[3].y) && same(p[3].x, p[0].x);
  bool verticalFirst =
      same(p[0].x, p[1].x) && same(p[1].y, p[2].y) && same(p[2].x, p[3].x) && same(p[3].y, p[0].y);
  if (!horizontalFirst && !verticalFirst) return false;
  x0 = std::min(p[0].x, p[2].x), x1 = std::max(p[0].x, p[2].x);
  y0 = std::min(p[0].y, p[2].y), y1 = std::max(p[0].y, p[2].y);
  return std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1);
}

namespace {

// How much of each pixel from `first` on the interval [a, b) covers, as fractions.
std::vector<double> intervalCoverage(double a, double b, int first, int count) {
  // For a = 2.25, b = 5.5 and pixels 2..5 this yields 0.75, 1, 1, 0.5.
  std::vector<double> cover(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    double lo = std::max(a, double(first + i)), hi = std::min(b, double(first + i + 1));
    cover[size_t(i)] = std::max(0.0, hi - lo);
  }
  return cover;
}

// Keeps far-off coordinates within the range of int before conversion.
int clampToInt(double v) { return int(std::clamp(v, -1e9, 1e9)); }

// An axis-aligned rectangle: its coverage is the product of its horizontal and vertical coverage,
// exact; with edges on whole pixels (within a thousandth) it is full.
Coverage rectangleCoverage(double x0, double y0, double x1, double y1, const IntRect& limit) {
  Coverage result;
  auto near = [](double v) { return std::fabs(v - std::round(v)) <= 1e-3; };
  // Edges on whole pixels leave `alpha` empty, so the result reads as full over the rounded
  // bounds.
  if (near(x0) && near(y0) && near(x1) && near(y1)) {
    result.bounds = IntRect{clampToInt(std::round(x0)), clampToInt(std::round(y0)),
                            clampToInt(std::round(x1)), clampToInt(std::round(y1))}
                        .intersection(limit);
    return result;
  }
  IntRect box{clampToInt(std::floor(x0)), clampToInt(std::floor(y0)), clampToInt(std::ceil(x1)),
              clampToInt(std::ceil(y1))};
  result.bounds = box.intersection(limit);
  if (result.bounds.isEmpty()) return result;
  const IntRect& b = result.bounds;
  std::vector<double> across = intervalCoverage(x0, x1, b.x0, b.width());
  std::vector<double> down = intervalCoverage(y0, y1, b.y0, b.height());
  // A row whose vertical coverage is whole is just the horizontal coverage; other rows take the
  // product, e.g. 0.75 × 0.5 × 255 rounds to 96.
  std::vector<uint8_t> fullRow(size_t(b.width()));
  for (int i = 0; i < b.width(); ++i) fullRow[size_t(i)] = uint8_t(std::lround(across[size_t(i)] * 255));
  result.alpha.resize(size_t(b.width()) * b.height());
  for (int y = 0; y < b.height(); ++y) {
    uint8_t* out = result.alpha.data() + size_t(y) * b.width();
    if (down[size_t(y)] >= 1) {
      std::memcpy(out, fullRow.data(), fullRow.size());
      continue;
    }
    for (int i = 0; i < b.width(); ++i)
      out[i] = uint8_t(std::lround(across[size_t(i)] * down[size_t(y)] * 255));
  }
  return result;
}

}  // namespace

// ---- Scanner

struct Scanner::Edge {
  // Stored with y0 < y1 whichever way the edge ran; `direction` keeps the original orientation for
  // the nonzero rule.
  double x0, y0, y1;  // top point and bottom y
  double dxdy;
  int direction;  // +1 going down, -1 going up
};

// Scratch memory for one caller of Scanner::rows; `row` has the width of the scanner's bounds, and
// `bytes` holds a full row when only some columns are wanted.
struct ScanWork {
  explicit ScanWork(int width) : row(width), bytes(size_t(width)) {}
  struct Crossing {
    double x;
    int direction;
  };
  RowAccumulator row;
  std::vector<const Scanner::Edge*> active;
  std::vector<Crossing> crossings;
  std::vector<uint8_t> bytes;  // one row of the bounds
};

// Defined here, where ScanWork is complete, so ScanWorkRef can be held where ScanWork is only
// declared.
void ScanWorkDeleter::operator()(ScanWork* work) const { delete work; }

// Every point is the start of exactly one edge, the last joining the first, so the bounds come
// from all points. A single non-finite point drops every edge and leaves the bounds empty.
// Horizontal edges cross no sub-row and are skipped.
Scanner::Scanner(const std::vector<Polygon>& polygons, FillRule rule, const IntRect& limit) : rule_(rule) {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const Polygon& poly : polygons) {
    for (size_t i = 0; i < poly.size(); ++i) {
      PointD p = poly[i], q = poly[(i + 1) % poly.size()];
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(q.x) || !std::isfinite(q.y)) {
        edges_.clear();
        return;
      }
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
      if (p.y == q.y) continue;
      int direction = q.y > p.y ? 1 : -1;
      if (direction < 0) std::swap(p, q);
      edges_.push_back({p.x, p.y, q.y, (q.x - p.x) / (q.y - p.y), direction});
    }
  }
  if (edges_.empty()) return;
  IntRect box{int(std::max(-1e9, std::floor(minX))), int(std::max(-1e9, std::floor(minY))),
              int(std::min(1e9, std::ceil(maxX))), int(std::min(1e9, std::ceil(maxY)))};
  bounds_ = box.intersection(limit);
  // Sorting by top y lets rows() add edges with a single forward index.
  std::sort(edges_.begin(), edges_.end(), [](const Edge& l, const Edge& r) { return l.y0 < r.y0; });
}

Scanner::~Scanner() = default;

// Each call starts its list of active edges afresh, in the order of `edges_` as the list of one pass
// over all rows keeps it, so a row comes out the same whichever rows are asked for with it.
void Scanner::rows(int y0, int y1, int x0, int x1, uint8_t* out, size_t stride, ScanWorkRef& work) const {
  const int width = bounds_.width();
  // Working memory made for another scanner's width is replaced.
  if (!work || work->row.width != width) work.reset(new ScanWork(width));
  RowAccumulator& row = work->row;
  auto& active = work->active;
  auto& crossings = work->crossings;
  // The active list is rebuilt from the first edge on each call, so results do not depend on
  // earlier calls.
  active.clear();
  const float weight = 1.0f / kSubRows;
  size_t next = 0;
  for (int y = y0; y < y1; ++y) {
    row.clear();
    for (int s = 0; s < kSubRows; ++s) {
      // Sub-row centres: row 10, sub-row 0 samples y = 10.03125.
      double ys = y + (s + 0.5) / kSubRows;
      while (next < edges_.size() && edges_[next].y0 <= ys) active.push_back(&edges_[next++]);
      // An edge counts on sub-rows with y0 <= ys < y1, so a vertex shared by two edges is crossed
      // only once.
      std::erase_if(active, [ys](const Edge* e) { return e->y1 <= ys; });
      crossings.clear();
      for (const Edge* e : active)
        if (e->y0 <= ys) crossings.push_back({e->x0 + (ys - e->y0) * e->dxdy - bounds_.x0, e->direction});
      if (crossings.size() < 2) continue;
      std::sort(crossings.begin(), crossings.end(), [](const auto& l, const auto& r) { return l.x < r.x; });
      int winding = 0;
      // The span after crossing i is inside when the winding so far says so: two overlapping
      // shapes of the same direction give winding 2, inside for nonzero, outside for even-odd.
      for (size_t i = 0; i + 1 < crossings.size(); ++i) {
        winding += crossings[i].direction;
        bool inside = rule_ == FillRule::EvenOdd ? (winding & 1) != 0 : winding != 0;
        if (inside) row.addSpan(crossings[i].x, crossings[i + 1].x, weight);
      }
    }
    uint8_t* target = out + size_t(y - y0) * stride;
    // The full width is emitted straight into `out`; a subset goes through `bytes` and only its
    // columns are copied.
    if (x0 == bounds_.x0 && x1 == bounds_.x1) {
      row.emit(target);
    } else {
      row.emit(work->bytes.data());
      std::memcpy(target, work->bytes.data() + (x0 - bounds_.x0), size_t(x1 - x0));
    }
  }
}

Coverage rasterize(const std::vector<Polygon>& polygons, FillRule rule, const IntRect& limit) {
  Coverage result;
  double rx0, ry0, rx1, ry1;
  if (axisAlignedRect(polygons, rx0, ry0, rx1, ry1)) return rectangleCoverage(rx0, ry0, rx1, ry1, limit);
  const Scanner scanner(polygons, rule, limit);
  const IntRect& region = scanner.bounds();
  if (region.isEmpty()) return result;
  result.bounds = region;
  const size_t width = size_t(region.width());
  result.alpha.resize(width * region.height());  // every byte is written below
  // Rows in bands on the shared threads.
  base::forEachBand(size_t(region.height()), kPixelsPerBand / width + 1, [&](size_t first, size_t end) {
    // Each band has its own ScanWork, since rows() modifies it; bands write disjoint rows of
    // `alpha`.
    ScanWorkRef work;
    scanner.rows(region.y0 + int(first), region.y0 + int(end), region.x0, region.x1,
                 result.alpha.data() + first * width, width, work);
  });
  return result;
}

// The scanner is shared so copies of the Coverage can make rows; with `alpha` empty and `scanner`
// set, isFull() is false.
Coverage deferredCoverage(const std::vector<Polygon>& polygons, FillRule rule, const IntRect& limit) {
  double rx0, ry0, rx1, ry1;
  if (axisAlignedRect(polygons, rx0, ry0, rx1, ry1)) return rectangleCoverage(rx0, ry0, rx1, ry1, limit);
  Coverage result;
  auto scanner = std::make_shared<const Scanner>(polygons, rule, limit);
  if (scanner->bounds().isEmpty()) return result;
  result.bounds = scanner->bounds();
  result.scanner = std::move(scanner);
  return result;
}

}  // namespace gfx::raster
