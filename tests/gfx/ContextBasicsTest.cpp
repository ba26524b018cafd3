// The drawing context's state, transform, clip, fills, strokes, gradients and blend modes, checked
// pixel by pixel on tiny buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "Platform/gfx/Context.h"
#include "Platform/gfx/CurrentContext.h"
#include "Platform/gfx/Image.h"
#include "tests/gfx/GfxTestSupport.h"

namespace gfx {
namespace {

using klt::argb;
using klt::Canvas;

constexpr uint32_t kRed = argb(255, 255, 0, 0);
constexpr uint32_t kBlue = argb(255, 0, 0, 255);

// klt::argb keeps alpha in the low byte and red in the next one up, so these masks pick alpha and
// red out of a pixel word read by Canvas::pixel.
unsigned alphaOf(uint32_t p) { return p & 0xff; }
unsigned redOf(uint32_t p) { return (p >> 8) & 0xff; }

// User space has its origin at the bottom left. On a canvas 3 rows high, user y 0..1 is memory row
// 3 − 1 = 2. After translate(1, 1) and scale(2, 1) the unit square spans device x 1..3 and user y
// 1..2, which is memory row 1.
TEST(Context, FillRectUsesBottomLeftOriginAndTheTransform) {
  Canvas canvas(4, 3);
  Context& cx = canvas.context();
  cx.setFillColor(Color::rgb(1, 0, 0));
  cx.fillRect({0, 0, 1, 1});  // the bottom-left pixel: memory row 2
  EXPECT_EQ(canvas.pixel(0, 2), kRed);
  EXPECT_EQ(canvas.pixel(0, 0), 0u);

  cx.translate(1, 1);
  cx.scale(2, 1);
  cx.setFillColor(Color::rgb(0, 0, 1));
  cx.fillRect({0, 0, 1, 1});  // device x 1..3, row 1
  EXPECT_EQ(canvas.pixel(1, 1), kBlue);
  EXPECT_EQ(canvas.pixel(2, 1), kBlue);
  EXPECT_EQ(canvas.pixel(3, 1), 0u);
  EXPECT_EQ(canvas.pixel(1, 0), 0u);
  // The six numbers are the scale terms 2, 0, 0, 1 followed by the translation 1, 1 that the two
  // calls above built up.
  EXPECT_EQ(cx.ctm(), (AffineTransform{2, 0, 0, 1, 1, 1}));
}

// A quarter turn maps (x, y) to (−y, x), then the translation adds (2, 2). The rectangle 0..2 ×
// 0..1 lands on x 1..2 and user y 2..4, which are memory rows 0 and 1 of column 1.
TEST(Context, RotationIsCounterClockwiseAndConcatAppliesFirst) {
  Canvas canvas(4, 4);
  Context& cx = canvas.context();
  cx.translate(2, 2);
  cx.rotate(float(M_PI / 2));
  cx.setFillColor(Color::rgb(1, 0, 0));
  cx.fillRect({0, 0, 2, 1});  // after a quarter turn: x 1..2, y 2..4 (user), the top-left column pair
  EXPECT_EQ(canvas.pixel(1, 0), kRed);
  EXPECT_EQ(canvas.pixel(1, 1), kRed);
  EXPECT_EQ(canvas.pixel(0, 0), 0u);
  EXPECT_EQ(canvas.pixel(2, 0), 0u);
  EXPECT_EQ(canvas.pixel(1, 2), 0u);

  Canvas other(4, 4);
  // A later concat acts on points first. The unit square is stretched to y 0..2, then shifted to x
  // 3..4, so it fills memory rows 2 and 3 of column 3.
  other.context().concat(AffineTransform::makeTranslation(3, 0));
  other.context().concat(AffineTransform::makeScale(1, 2));  // applies before the translation
  other.context().setFillColor(Color::rgb(0, 0, 1));
  other.context().fillRect({0, 0, 1, 1});
  EXPECT_EQ(other.pixel(3, 3), kBlue);
  EXPECT_EQ(other.pixel(3, 2), kBlue);
  EXPECT_EQ(other.pixel(3, 1), 0u);
}

TEST(Context, SaveAndRestoreBringBackTheWholeState) {
  Canvas canvas(4, 4);
  Context& cx = canvas.context();
  cx.save();
  cx.translate(5, 5);
  cx.setAlpha(0.25f);
  cx.setBlendMode(BlendMode::Overlay);
  cx.setFillColor(Color::rgb(0, 1, 0));
  cx.clipToRect({0, 0, 1, 1});
  // Each save raises saveDepth by one and each restore lowers it. The clip, alpha, blend mode,
  // colour and transform set here all belong to the saved level.
  EXPECT_EQ(cx.saveDepth(), 1);
  cx.restore();
  EXPECT_EQ(cx.saveDepth(), 0);
  EXPECT_TRUE(cx.ctm().isIdentity());
  EXPECT_EQ(cx.alpha(), 1.0f);
  EXPECT_EQ(cx.blendMode(), BlendMode::Normal);
  // The green fill colour was set after save, so restore brings back the default fill. The test
  // expects that default to be opaque black.
  cx.fillRect({0, 0, 4, 4});  // black, opaque, unclipped
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(canvas.pixel(x, y), argb(255, 0, 0, 0));
  // Restoring with no save outstanding must abort with an assertion whose text matches this
  // pattern.
  EXPECT_DEATH(cx.restore(), "stack_.size\\(\\) > 1");
}

TEST(Context, GlobalAlphaScalesWhatIsDrawn) {
  Canvas canvas(1, 1);
  Context& cx = canvas.context();
  cx.setFillColor(Color::black());
  cx.fillRect({0, 0, 1, 1});
  cx.setAlpha(0.5f);
  cx.setFillColor(Color::white());
  cx.fillRect({0, 0, 1, 1});
  // White at alpha 0.5 over opaque black gives 255 × 0.5 = 127.5 in each channel, which is stored
  // as 128.
  EXPECT_EQ(canvas.pixel(0, 0), argb(255, 128, 128, 128));
  cx.setAlpha(0);
  cx.setFillColor(Color::rgb(1, 0, 0));
  // At alpha 0 the red fill must leave the pixel exactly as it was.
  cx.fillRect({0, 0, 1, 1});
  EXPECT_EQ(canvas.pixel(0, 0), argb(255, 128, 128, 128));
}

TEST(Context, ClipsIntersectAndClearRespectsThem) {
  Canvas canvas(6, 6);
  Context& cx = canvas.context();
  cx.setFillColor(Color::rgb(1, 0, 0));
  cx.fillRect({0, 0, 6, 6});
  cx.save();
  cx.clipToRect({1, 1, 4, 4});
  // The clips intersect: x 1..5 ∩ 3..13 is 3..5, and likewise for y.
  cx.clipToRect({3, 3, 10, 10});  // together: x 3..5, y 3..5 (user)
  cx.setAlpha(0.1f);              // clearing ignores alpha
  cx.clearRect({0, 0, 6, 6});
  cx.restore();
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      // On this 6-row canvas, user y 3..5 covers memory rows 6 − 5 = 1 through 6 − 3 − 1 = 2.
      bool inside = x >= 3 && x < 5 && y >= 1 && y < 3;  // user y 3..5 are rows 1..2
      EXPECT_EQ(canvas.pixel(x, y), inside ? 0u : kRed) << x << "," << y;
    }
  // After restore the clip is back to the whole canvas, so the box matches the canvas size.
  EXPECT_EQ(cx.clipBoundingBox(), Rect(0, 0, 6, 6));
}

TEST(Context, EllipseClipCoversTheInscribedDisc) {
  Canvas canvas(20, 20);
  Context& cx = canvas.context();
  cx.clipToEllipse({0, 0, 20, 20});
  cx.setFillColor(Color::white());
  cx.fillRect({0, 0, 20, 20});
  EXPECT_EQ(canvas.pixel(10, 10), argb(255, 255, 255, 255));
  EXPECT_EQ(canvas.pixel(0, 0), 0u);
  EXPECT_EQ(canvas.pixel(19, 19), 0u);
  // The leftmost pixel on the middle row straddles the disc edge and gets partial coverage rather
  // than all or nothing.
  unsigned edge = alphaOf(canvas.pixel(0, 10));
  EXPECT_GT(edge, 0u);
  EXPECT_LT(edge, 255u);
  // The disc's area: the coverage sums to about π r².
  double covered = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) covered += alphaOf(canvas.pixel(x, y)) / 255.0;
  // With radius 10 the summed coverage should be π × 100 ≈ 314.16 pixels, within one pixel.
  EXPECT_NEAR(covered, M_PI * 100, 1.0);
}

TEST(Context, MaskClipUsesGrayLevelsAsCoverage) {
  // A 2 x 1 mask: white on the left, level 128 on the right, drawn over the whole 4 x 2 canvas.
  const uint8_t levels[2] = {255, 128};
  auto mask = Image::copy(levels, {2, 1, 2, PixelFormat::Gray8});
  Canvas canvas(4, 2);
  Context& cx = canvas.context();
  cx.setFillColor(Color::black());
  cx.fillRect({0, 0, 4, 2});
  // The 2 × 1 mask is stretched over 4 × 2 pixels. Columns 0..1 take level 255, so white shows
  // fully. Columns 2..3 take level 128, so white at 128/255 over black gives 128.
  cx.clipToMask({0, 0, 4, 2}, *mask);
  cx.setFillColor(Color::white());
  cx.fillRect({0, 0, 4, 2});
  EXPECT_EQ(canvas.pixel(0, 0), argb(255, 255, 255, 255));
  EXPECT_EQ(canvas.pixel(3, 1), argb(255, 128, 128, 128));
  // Outside the mask's rectangle nothing paints.
  Canvas outside(4, 2);
  // Here the mask rectangle spans only x 0..2, so columns 2..3 lie outside it and receive nothing.
  outside.context().clipToMask({0, 0, 2, 2}, *mask);
  outside.context().setFillColor(Color::white());
  outside.context().fillRect({0, 0, 4, 2});
  EXPECT_EQ(outside.pixel(3, 0), 0u);
  EXPECT_EQ(outside.pixel(0, 0), argb(255, 255, 255, 255));
}

TEST(Context, EvenOddLeavesTheHoleAndNonZeroFillsIt) {
  for (FillRule rule : {FillRule::EvenOdd, FillRule::NonZero}) {
    Canvas canvas(6, 6);
    Path path;
    path.addRect({0, 0, 6, 6});
    // Both rectangles wind the same way, so the inner square 2..4 has winding 2. Even-odd treats
    // it as outside; non-zero treats it as inside. In memory it is rows 2 and 3.
    path.addRect({2, 2, 2, 2});  // same direction: winding 2 inside
    canvas.context().setFillColor(Color::rgb(1, 0, 0));
    canvas.context().fillPath(path, rule);
    EXPECT_EQ(canvas.pixel(0, 0), kRed);
    EXPECT_EQ(canvas.pixel(2, 2), rule == FillRule::EvenOdd ? 0u : kRed);
    EXPECT_EQ(canvas.pixel(3, 3), rule == FillRule::EvenOdd ? 0u : kRed);
  }
}

TEST(Context, PolygonEdgesAreAntialiased) {
  Canvas canvas(4, 4);
  Path triangle;
  triangle.addPolygon({{0, 0}, {4, 0}, {0, 4}});  // the lower-left half
  canvas.context().setFillColor(Color::white());
  canvas.context().fillPath(triangle);
  // The triangle keeps the points with x + y ≤ 4 in user space, and memory row r covers user y
  // from 3 − r to 4 − r. Pixel (0, 3) spans x 0..1, y 0..1, so it is fully inside.
  EXPECT_EQ(alphaOf(canvas.pixel(0, 3)), 255u);           // well inside
  EXPECT_EQ(alphaOf(canvas.pixel(3, 0)), 0u);             // well outside
  EXPECT_EQ(alphaOf(canvas.pixel(1, 2)), 255u);           // below the diagonal
  // Pixel (1, 1) spans x 1..2, y 2..3. The edge x + y = 4 runs corner to corner across it, so
  // coverage is half: about 128.
  EXPECT_NEAR(int(alphaOf(canvas.pixel(1, 1))), 128, 3);  // the diagonal halves this pixel
  EXPECT_NEAR(int(alphaOf(canvas.pixel(2, 2))), 128, 3);
}

TEST(Context, FractionalRectangleEdgesCoverTheirShareOfThePixel) {
  Canvas canvas(4, 2);
  canvas.context().setFillColor(Color::white());
  // Rows are counted down from the top of height 2, so user y 0.25..1.25 becomes 0.75..1.75 in
  // memory.
  canvas.context().fillRect({0.5f, 0.25f, 2, 1});  // device x 0.5..2.5, rows 0.75..1.75
  // Coverage is the horizontal share times the vertical share. Row 0 is covered 0.25 vertically:
  // 0.5 × 0.25 × 255 ≈ 32 and 1 × 0.25 × 255 ≈ 64. Row 1 is covered 0.75: 0.375 × 255 ≈ 96 and
  // 0.75 × 255 ≈ 191.
  const unsigned expected[2][4] = {{32, 64, 32, 0}, {96, 191, 96, 0}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(alphaOf(canvas.pixel(x, y)), expected[y][x]) << x << "," << y;
}

TEST(Context, StrokedRectangleCoversTheBandAroundItsEdges) {
  Canvas canvas(10, 10);
  Context& cx = canvas.context();
  cx.setStrokeColor(Color::rgb(0, 0, 1));
  cx.setFillColor(Color::rgb(1, 0, 0));
  cx.setLineWidth(2);
  // A width of 2 puts one unit on each side of every edge. The shape is symmetric, so the flip of
  // y does not change which pixels are painted.
  cx.strokeRect({2, 2, 6, 6});  // band from 1 to 9, hole from 3 to 7
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      bool outer = x >= 1 && x < 9 && y >= 1 && y < 9;
      bool hole = x >= 3 && x < 7 && y >= 3 && y < 7;
      EXPECT_EQ(canvas.pixel(x, y), outer && !hole ? kBlue : 0u) << x << "," << y;
    }
  // The fill colour is untouched by stroking.
  cx.fillRect({4, 4, 1, 1});
  // The 1 × 1 fill at user y 4..5 lands in memory row 10 − 5 = 5.
  EXPECT_EQ(canvas.pixel(4, 5), kRed);
}

TEST(Context, StrokedLineHasTheLineWidthAndFlatEnds) {
  Canvas canvas(8, 5);
  Context& cx = canvas.context();
  cx.setStrokeColor(Color::white());
  cx.setLineWidth(2);
  // User y 1..3 on a 5-row canvas is memory rows 5 − 3 = 2 through 3. The flat caps add nothing
  // past x 1 and x 6.
  cx.strokeLine({1, 2}, {6, 2});  // covers x 1..6, y 1..3 (user): rows 2 and 3
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 8; ++x) {
      bool inside = x >= 1 && x < 6 && (y == 2 || y == 3);
      EXPECT_EQ(alphaOf(canvas.pixel(x, y)), inside ? 255u : 0u) << x << "," << y;
    }
}

TEST(Context, LinearGradientRunsBetweenItsPoints) {
  Canvas canvas(16, 1);
  canvas.context().drawLinearGradient(Gradient::between(Color::black(), Color::white()), {0, 0}, {16, 0},
                                      GradientExtend::Both);
  unsigned previous = 0;
  for (int x = 0; x < 16; ++x) {
    uint32_t p = canvas.pixel(x, 0);
    EXPECT_EQ(alphaOf(p), 255u);
    EXPECT_GE(redOf(p), previous);
    // Each pixel is sampled at its centre. For x = 0 the value is 0.5/16 × 255 ≈ 8, and the values
    // rise by about 16 per pixel.
    EXPECT_NEAR(int(redOf(p)), int(std::lround((x + 0.5) / 16 * 255)), 2) << x;
    previous = redOf(p);
  }
}

TEST(Context, RadialGradientWithoutExtensionPaintsOnlyBetweenItsCircles) {
  Canvas canvas(21, 21, PixelFormat::Gray8);
  Context& cx = canvas.context();
  cx.setFillColor(Color::gray(0.5f));
  cx.fillRect({0, 0, 21, 21});
  cx.drawRadialGradient(Gradient::between(Color::gray(0), Color::gray(1)), {10.5f, 10.5f}, 4, {10.5f, 10.5f},
                        8, GradientExtend::None);
  // Pixel (10, 10) is centred on the circles' common centre at (10.5, 10.5). With extension None,
  // both it and the far corner keep the 128 backdrop.
  EXPECT_EQ(canvas.gray(10, 10), 128);                 // inside the start circle
  EXPECT_EQ(canvas.gray(0, 0), 128);                   // beyond the end circle
  // Pixel 16's centre is 6 from the centre. That gives t = (6 − 4) / (8 − 4) = 0.5, so about
  // mid-gray.
  EXPECT_NEAR(int(canvas.gray(10 + 6, 10)), 128, 20);  // radius 6: half way from black to white
  EXPECT_LT(canvas.gray(10 + 4, 10), canvas.gray(10 + 7, 10));

  cx.drawRadialGradient(Gradient::between(Color::gray(0), Color::gray(1)), {10.5f, 10.5f}, 4, {10.5f, 10.5f},
                        8, GradientExtend::Both);
  // With both ends extended, the inside of the start circle takes the first colour (0) and the
  // outside of the end circle takes the last (255).
  EXPECT_EQ(canvas.gray(10, 10), 0);
  EXPECT_EQ(canvas.gray(0, 0), 255);
}

TEST(Context, OverlayDarkensDarkBackdropsAndLightensLightOnes) {
  // Opaque source s over opaque backdrop b: b < 128 gives 2·s·b/255, else 255 − 2·(255 − s)(255 − b)/255.
  struct Case {
    unsigned backdrop, source;
  } cases[] = {{0, 200}, {64, 200}, {127, 10}, {128, 10}, {200, 100}, {255, 0}, {100, 255}};
  for (const Case& c : cases) {
    Canvas canvas(1, 1);
    Context& cx = canvas.context();
    cx.setFillColor(Color::gray(c.backdrop / 255.0f));
    cx.fillRect({0, 0, 1, 1});
    cx.setBlendMode(BlendMode::Overlay);
    cx.setFillColor(Color::gray(c.source / 255.0f));
    cx.fillRect({0, 0, 1, 1});
    double s = c.source, b = c.backdrop;
    // For example, backdrop 64 with source 200 gives 2 × 200 × 64 / 255 ≈ 100.4. Backdrop 128 with
    // source 10 gives 255 − 2 × 245 × 127 / 255 ≈ 11.
    double expected = 2 * b < 255 ? 2 * s * b / 255 : 255 - 2 * (255 - s) * (255 - b) / 255;
    EXPECT_NEAR(double(redOf(canvas.pixel(0, 0))), expected, 1.0) << c.backdrop << " " << c.source;
    EXPECT_EQ(alphaOf(canvas.pixel(0, 0)), 255u);
  }
}

TEST(Context, GrayContextConvertsColoursWithRec601Weights) {
  struct Case {
    Color colour;
    uint8_t gray;
  } cases[] = {{Color::rgb(1, 0, 0), 77}, {Color::rgb(0, 1, 0), 149}, {Color::rgb(0, 0, 1), 29},
               {Color::white(), 255},     {Color::gray(0.5f), 128},   {Color::black(), 0}};
  for (const Case& c : cases) {
    Canvas canvas(2, 1, PixelFormat::Gray8);
    canvas.context().setFillColor(c.colour);
    canvas.context().fillRect({0, 0, 2, 1});           // whole pixels
    // The ellipse, centred at (5, 5) with radius 15, covers both pixels fully. It must give the
    // same level as the rectangle fill.
    canvas.context().fillEllipse({-10, -10, 30, 30});  // a shape with a mask: the general path
    EXPECT_EQ(canvas.gray(0, 0), c.gray);
    EXPECT_EQ(canvas.gray(1, 0), c.gray);
  }
  // Half-transparent white over gray 0 gives 128; clearing gives 0.
  Canvas canvas(1, 1, PixelFormat::Gray8);
  canvas.context().setFillColor(Color::gray(1, 0.5f));
  canvas.context().fillRect({0, 0, 1, 1});
  // White at alpha 0.5 over 0 gives 127.5, which is stored as 128.
  EXPECT_EQ(canvas.gray(0, 0), 128);
  canvas.context().clearRect({0, 0, 1, 1});
  EXPECT_EQ(canvas.gray(0, 0), 0);
}

TEST(Context, NonsenseGeometryDrawsNothing) {
  Canvas canvas(4, 4);
  Context& cx = canvas.context();
  cx.setFillColor(Color::white());
  // Each of these draws is expected to paint nothing: a NaN origin, zero width, coordinates near
  // ±1e30, a transform scaled to zero, and a NaN translation.
  cx.fillRect({NAN, 0, 4, 4});
  cx.fillRect({0, 0, 0, 4});
  cx.fillRect({-1e30f, -1e30f, 2e30f, 1});
  cx.scale(0, 0);
  cx.fillRect({0, 0, 4, 4});
  cx.setCtm({1, 0, 0, 1, NAN, 0});
  cx.fillRect({0, 0, 4, 4});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(canvas.pixel(x, y), 0u);
}

TEST(CurrentContext, NestsLikeAStackPerThread) {
  Canvas a(1, 1), b(1, 1);
  EXPECT_EQ(currentContext(), nullptr);
  pushCurrentContext(&a.context());
  pushCurrentContext(&b.context());
  EXPECT_EQ(currentContext(), &b.context());
  // The stack belongs to each thread, so a new thread starts with no current context even while
  // this thread has two pushed.
  std::thread([] { EXPECT_EQ(currentContext(), nullptr); }).join();
  // Pops follow push order in reverse. The top goes first, leaving the earlier context current
  // until the stack is empty.
  popCurrentContext();
  EXPECT_EQ(currentContext(), &a.context());
  popCurrentContext();
  EXPECT_EQ(currentContext(), nullptr);
}

}  // namespace
}  // namespace gfx
