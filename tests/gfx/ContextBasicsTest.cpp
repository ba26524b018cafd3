// Transform, clip, fill, clear and image placement of the drawing context, checked pixel by pixel
// on tiny buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/gfx/Context.h"
#include "Platform/gfx/Image.h"
#include "tests/gfx/GfxTestSupport.h"

namespace gfx {
namespace {

using klt::argb;
using klt::Canvas;

TEST(ContextBasics, FillRectUsesBottomLeftOriginAndCtm) {
  Canvas canvas(4, 3);
  canvas.context().setFillColor(Color::rgb(1, 0, 0));
  canvas.context().fillRect({0, 0, 1, 1});  // the bottom-left pixel: memory row 2
  EXPECT_EQ(canvas.pixel(0, 2), argb(255, 255, 0, 0));
  EXPECT_EQ(canvas.pixel(0, 0), 0u);

  canvas.context().translate(1, 1);
  canvas.context().scale(2, 1);
  canvas.context().setFillColor(Color::rgb(0, 0, 1));
  canvas.context().fillRect({0, 0, 1, 1});  // device x 1..3, row 1
  EXPECT_EQ(canvas.pixel(1, 1), argb(255, 0, 0, 255));
  EXPECT_EQ(canvas.pixel(2, 1), argb(255, 0, 0, 255));
  EXPECT_EQ(canvas.pixel(3, 1), 0u);
  EXPECT_EQ(canvas.pixel(1, 0), 0u);
}

}  // namespace
}  // namespace gfx
