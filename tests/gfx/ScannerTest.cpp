// Coverage made rows at a time (the painter's chunks, the rasterizer's bands) is the coverage of the
// whole shape made in one pass: whichever rows and columns one call covers, and on any thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Platform/base/ParallelBands.h"
#include "Platform/gfx/Rasterizer.h"

namespace gfx::raster {
namespace {

// Shapes whose rows start and end edges at different places: a turned rectangle, a star filled
// even-odd (edges crossing, inner hole), a sliver thinner than a pixel.
std::vector<std::vector<Polygon>> shapes() {
  const double c = std::cos(0.3), s = std::sin(0.3);
  Polygon turned;
  for (const auto& [x, y] : {std::pair{-40.0, -25.0}, {40.0, -25.0}, {40.0, 25.0}, {-40.0, 25.0}})
    turned.push_back({50.3 + x * c - y * s, 40.7 + x * s + y * c});
  Polygon star;
  for (int i = 0; i < 5; ++i) {
    const double a = i * 4 * std::numbers::pi / 5;
    star.push_back({45 + 40 * std::sin(a), 42 - 40 * std::cos(a)});
  }
  const Polygon sliver{{3.2, 1.1}, {90.7, 77.9}, {91.1, 78.2}, {3.4, 1.5}};
  // Stretched downwards, so that the rasterizer's bands (65536 pixels or more) are several.
  std::vector<std::vector<Polygon>> all{{turned}, {star}, {sliver}};
  for (auto& polygons : all)
    for (auto& polygon : polygons)
      for (PointD& p : polygon) p.y *= 11;
  return all;
}

TEST(Scanner, RowsAtATimeGiveTheWholeShapesBytes) {
  const IntRect limit{0, 0, 97, 913};
  for (const auto& polygons : shapes()) {
    for (const FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
      Coverage whole;
      {
        base::ScopedThreadCount one(1);
        whole = rasterize(polygons, rule, limit);
      }
      ASSERT_FALSE(whole.isEmpty());
      const IntRect& b = whole.bounds;
      const Scanner scanner(polygons, rule, limit);
      ASSERT_EQ(scanner.bounds(), b);
      // Rows in pieces of every height, columns whole and cut, one working memory for all calls.
      ScanWorkRef work;
      for (const int rows : {1, 3, 7}) {
        for (const auto& [x0, x1] : {std::pair{b.x0, b.x1}, {b.x0 + 5, b.x1 - 9}, {b.x1 - 1, b.x1}}) {
          std::vector<uint8_t> out(size_t(b.height()) * size_t(x1 - x0) + 1, 0xEE);
          for (int y = b.y0; y < b.y1; y += rows)
            scanner.rows(y, std::min(y + rows, b.y1), x0, x1, out.data() + size_t(y - b.y0) * (x1 - x0),
                         size_t(x1 - x0), work);
          EXPECT_EQ(out.back(), 0xEE);
          for (int y = 0; y < b.height(); ++y)
            for (int x = x0; x < x1; ++x)
              ASSERT_EQ(out[size_t(y) * (x1 - x0) + (x - x0)],
                        whole.alpha[size_t(y) * b.width() + (x - b.x0)])
                  << "pixel " << x << "," << y + b.y0 << " in pieces of " << rows << " rows";
        }
      }
      // The bands of several threads.
      for (const size_t threads : {size_t{2}, size_t{7}}) {
        base::ScopedThreadCount several(threads);
        const Coverage banded = rasterize(polygons, rule, limit);
        EXPECT_TRUE(banded.alpha == whole.alpha) << threads << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace gfx::raster
