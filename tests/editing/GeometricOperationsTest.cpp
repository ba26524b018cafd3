// Rotation, crop, flip, scale, square, and the point and rectangle helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Classes/editing/KLGeometricOperations.h"
#include "Classes/editing/KLGeometryHelpers.h"
#include "Classes/imaging/KLGraphics.h"
#include "Platform/base/ParallelBands.h"
#include "Platform/gfx/Codecs.h"
#include "Platform/gfx/PixelKernels.h"
#include "tests/editing/EditingFixtures.h"

namespace {

using kle::Argb;
using kle::pixelAt;
using kle::uniquePixel;

constexpr float kPi = std::numbers::pi_v<float>;

// True when every pixel of `context` is the unique pixel at (x + dx, y + dy) of the original.
::testing::AssertionResult showsPartAt(const KLBitmapContext& context, size_t dx, size_t dy) {
  // Walks every row and column and stops at the first mismatch, so the failure names one pixel.
  // With dx = dy = 0 it checks that the picture is unchanged; with an offset it checks a cut out
  // taken at that offset. An empty context passes.
  for (size_t y = 0; y < context.height(); ++y)
    for (size_t x = 0; x < context.width(); ++x)
      if (!(pixelAt(context, x, y) == uniquePixel(x + dx, y + dy)))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
  return ::testing::AssertionSuccess();
}

// A zero angle must keep both the size and the pixels. A half turn keeps 60 x 40 but sends each
// pixel to the opposite corner, so (0, 0) shows the original (59, 39).
TEST(RotateOperationTest, ZeroKeepsThePictureAndHalfTurnTurnsItUpsideDown) {
  auto picture = kle::uniquePicture(60, 40);
  KLRotateOperation op;
  op.apply(*picture, 1);  // previewed by the view: nothing happens
  EXPECT_TRUE(showsPartAt(*picture, 0, 0));
  // A default operation has rotation 0, so the final render must also leave every pixel where it
  // was.
  op.applyFinal(*picture, 1);
  EXPECT_EQ(op.applyToSize({60, 40}), (gfx::Size{60, 40}));
  EXPECT_TRUE(showsPartAt(*picture, 0, 0));

  // kPi is a float, so sin(kPi) is not exactly zero, yet EXPECT_EQ demands exactly 60 x 40 and not
  // a canvas grown by a fraction.
  op.setRotation(kPi);
  EXPECT_EQ(op.applyToSize({60, 40}), (gfx::Size{60, 40}));
  op.applyFinal(*picture, 1);
  // ASSERT rather than EXPECT, so the pixel loop below never reads a picture of another size.
  ASSERT_EQ(picture->width(), 60u);
  ASSERT_EQ(picture->height(), 40u);
  for (size_t y = 0; y < 40; ++y)
    for (size_t x = 0; x < 60; ++x)
      ASSERT_EQ(pixelAt(*picture, x, y), uniquePixel(59 - x, 39 - y)) << x << "," << y;
}

TEST(RotateOperationTest, PositiveAnglesTurnCounterClockwise) {
  // A quarter turn counter-clockwise: the right column becomes the top row, read left to right from
  // the original's top-right corner downwards.
  auto picture = kle::uniquePicture(3, 2);
  KLRotateOperation op;
  // On the 3 x 2 picture a quarter turn swaps the sides, giving 2 x 3.
  op.setRotation(kPi / 2);
  op.applyFinal(*picture, 1);
  ASSERT_EQ(picture->size(), (gfx::Size{2, 3}));
  // The top row holds the original column x = 2 from y = 0 to y = 1, and the bottom row holds
  // column x = 0.
  EXPECT_EQ(pixelAt(*picture, 0, 0), uniquePixel(2, 0));
  EXPECT_EQ(pixelAt(*picture, 1, 0), uniquePixel(2, 1));
  EXPECT_EQ(pixelAt(*picture, 0, 2), uniquePixel(0, 0));
  EXPECT_EQ(pixelAt(*picture, 1, 2), uniquePixel(0, 1));
  // And a negative angle the other way: the left column becomes the top row, from the bottom up.
  auto clockwise = kle::uniquePicture(3, 2);
  // A fresh picture is needed because the first one is already turned; the same operation is
  // reused with the opposite angle.
  op.setRotation(-kPi / 2);
  op.applyFinal(*clockwise, 1);
  // Clockwise, the top row is column x = 0 read from y = 1 up to y = 0.
  EXPECT_EQ(pixelAt(*clockwise, 0, 0), uniquePixel(0, 1));
  EXPECT_EQ(pixelAt(*clockwise, 1, 0), uniquePixel(0, 0));
}

TEST(RotateOperationTest, EighthTurnGrowsTheCanvasWithTransparentCorners) {
  auto picture = kle::flatPicture(100, 100, {255, 200, 100, 50});
  KLRotateOperation op;
  // At 45 degrees each canvas side is 100 * (cos 45 + sin 45) = 100 * sqrt(2), about 141.42.
  op.setRotation(kPi / 4);
  // applyToSize gives the unrounded float size; the bitmap below is rounded up to whole pixels.
  const gfx::Size size = op.applyToSize({100, 100});
  EXPECT_NEAR(size.width, 141.42, 0.01);
  EXPECT_NEAR(size.height, 141.42, 0.01);
  // The scale argument of 0.5 does not shrink the result: the 100 x 100 bitmap turns into
  // ceil(141.42) = 142 pixels a side.
  op.applyFinal(*picture, 0.5f);
  ASSERT_EQ(picture->width(), 142u);
  ASSERT_EQ(picture->height(), 142u);
  // The turned square covers the diamond |x - 71| + |y - 71| <= about 70.7. The canvas corners and
  // (10, 10), which gives 61 + 61 = 122, lie outside it, so they are fully transparent.
  for (auto [x, y] : {std::pair{0, 0}, {141, 0}, {0, 141}, {141, 141}, {10, 10}})
    EXPECT_EQ(pixelAt(*picture, x, y).a, 0) << x << "," << y;
  // Interpolating between equal opaque pixels must not shift any channel of the flat colour.
  EXPECT_EQ(pixelAt(*picture, 71, 71), (Argb{255, 200, 100, 50}));
  // (71, 3) is 0 + 68 = 68 from the centre, inside the 70.7 diamond, so it is fully covered.
  EXPECT_EQ(pixelAt(*picture, 71, 3), (Argb{255, 200, 100, 50}));  // a rotated corner reaches the edge
}

TEST(CropOperationTest, CutsTheBoundsAtTheContextsScale) {
  // Each case gives the picture's size, the scale passed to the operation, and the expected offset
  // and size of the cut out.
  struct Case {
    const char* name;
    size_t width, height;
    float scale;
    size_t x, y, cutWidth, cutHeight;
  };
  // bounds (20, 10, 60, 40) in full-size pixels; the preview is half the size.
  for (const Case& c :
       {Case{"full size", 200, 100, 1, 20, 10, 60, 40}, Case{"preview", 100, 50, 0.5f, 10, 5, 30, 20},
        Case{"partly outside", 50, 30, 1, 20, 10, 30, 20}}) {
    SCOPED_TRACE(c.name);
    auto picture = kle::uniquePicture(c.width, c.height);
    KLCropOperation op;
    op.setBounds({20, 10, 60, 40});
    // applyToSize ignores the current picture and returns the bounds' own size.
    EXPECT_EQ(op.applyToSize({200, 100}), (gfx::Size{60, 40}));
    op.apply(*picture, c.scale);  // straighten 0: unchanged
    EXPECT_TRUE(showsPartAt(*picture, 0, 0));
    // The bounds are multiplied by the scale and then clipped to the picture before the cut.
    op.applyFinal(*picture, c.scale);
    ASSERT_EQ(picture->width(), c.cutWidth);
    ASSERT_EQ(picture->height(), c.cutHeight);
    EXPECT_TRUE(showsPartAt(*picture, c.x, c.y));
  }
}

TEST(CropOperationTest, PreviewScaleRoundsTheCutOutToWholePixels) {
  struct Case {
    gfx::Rect bounds;
    size_t x, y, cutWidth, cutHeight;
  };
  // At 0.3 the float products land just above whole numbers (800 * 0.3f = 240.00002).
  for (const Case& c : {Case{{100, 50, 500, 300}, 30, 15, 150, 90}, Case{{0, 0, 800, 600}, 0, 0, 240, 180},
                        Case{{100, 100, 800, 500}, 30, 30, 240, 150}}) {
    // cutWidth differs in each case, so it serves as the trace label.
    SCOPED_TRACE(c.cutWidth);
    // 480 x 360 is the 1600 x 1200 picture at 0.3.
    auto picture = kle::uniquePicture(480, 360);
    KLCropOperation op;
    op.setBounds(c.bounds);
    op.applyFinal(*picture, 0.3f);
    EXPECT_EQ(picture->width(), c.cutWidth);
    EXPECT_EQ(picture->height(), c.cutHeight);
    EXPECT_TRUE(showsPartAt(*picture, c.x, c.y));
  }
}

TEST(CropOperationTest, CutWhollyOutsideLeavesThePicture) {
  auto picture = kle::uniquePicture(50, 30);
  KLCropOperation op;
  // Bounds 60..80 x 40..60 lie wholly right of and below the 50 x 30 picture, so the intersection
  // is empty and the picture must stay as it was instead of becoming empty.
  op.setBounds({60, 40, 20, 20});
  op.applyFinal(*picture, 1);
  ASSERT_EQ(picture->width(), 50u);
  ASSERT_EQ(picture->height(), 30u);
  EXPECT_TRUE(showsPartAt(*picture, 0, 0));
}

TEST(CropOperationTest, StraighteningPreviewsOnTheRotatedCanvas) {
  auto picture = kle::flatPicture(100, 50, {255, 10, 20, 30});
  KLCropOperation op;
  op.setStraighten(0.2f);
  // With a non-zero straighten, apply itself rotates the picture; at straighten 0 it did nothing.
  op.apply(*picture, 0.5f);
  // The canvas is worked out from the bitmap's own 100 x 50, not from the scale times some full
  // size.
  const gfx::Size canvas = KLRotateOperation::calculateFinalSize({100, 50}, 0.2f).size();
  // The float canvas size is rounded up, as the rotation rounds 141.42 to 142.
  EXPECT_EQ(picture->width(), size_t(std::ceil(canvas.width)));
  EXPECT_EQ(picture->height(), size_t(std::ceil(canvas.height)));
  // The corner (0, 0) lies outside the turned picture, so it is transparent.
  EXPECT_EQ(pixelAt(*picture, 0, 0).a, 0);
  EXPECT_EQ(pixelAt(*picture, picture->width() / 2, picture->height() / 2), (Argb{255, 10, 20, 30}));
}

TEST(CropOperationTest, PointsRoundTripThroughTheStraightenedCanvas) {
  const gfx::Rect rect(0, 0, 200, 100);
  KLCropOperation op;
  // Without straightening the canvas is the picture itself.
  EXPECT_EQ(op.transformPoint({30, 70}, rect), (gfx::Point{30, 70}));

  // A negative angle and a quarter turn are included; at kPi / 2 the canvas becomes 100 x 200.
  for (float angle : {0.3f, -0.7f, kPi / 2}) {
    SCOPED_TRACE(angle);
    op.setStraighten(angle);
    const gfx::Size canvas = KLRotateOperation::calculateFinalSize(rect.size(), angle).size();
    // The centre stays the centre of the canvas.
    const gfx::Point centre = op.transformPoint({100, 50}, rect);
    EXPECT_NEAR(centre.x, canvas.width / 2, 1e-3);
    EXPECT_NEAR(centre.y, canvas.height / 2, 1e-3);
    // The corners and a point outside the picture, (-10, 120), are included: the round trip must
    // hold for any point, not only for points inside.
    for (gfx::Point p : {gfx::Point{0, 0}, {200, 100}, {30, 70}, {-10, 120}}) {
      const gfx::Point moved = op.transformPoint(p, rect);
      const gfx::Point back = op.untransformPoint(moved, rect);
      EXPECT_NEAR(back.x, p.x, 1e-3);
      EXPECT_NEAR(back.y, p.y, 1e-3);
    }
    // The picture's corners land inside the canvas.
    const gfx::Point corner = op.transformPoint({200, 0}, rect);
    // Float trigonometry can put the corner a hair past the canvas edge, so the rectangle is
    // widened by 1e-3 on each side.
    EXPECT_TRUE(CGRectInclusivelyContainsPoint(
        gfx::Rect(-1e-3f, -1e-3f, canvas.width + 2e-3f, canvas.height + 2e-3f), corner));
  }
}

TEST(FlipOperationTest, MirrorsAndTwiceRestores) {
  struct Case {
    bool horizontal, vertical;
  };
  // All four combinations, including no flip at all.
  for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << c.horizontal << c.vertical);
    auto picture = kle::uniquePicture(30, 20);
    KLFlipOperation op;
    op.setFlipHorizontally(c.horizontal);
    op.setFlipVertically(c.vertical);
    op.apply(*picture, 1);  // previewed by the view
    EXPECT_TRUE(showsPartAt(*picture, 0, 0));
    op.applyFinal(*picture, 1);
    EXPECT_EQ(op.applyToSize({30, 20}), (gfx::Size{30, 20}));
    for (size_t y = 0; y < 20; ++y)
      for (size_t x = 0; x < 30; ++x)
        ASSERT_EQ(pixelAt(*picture, x, y), uniquePixel(c.horizontal ? 29 - x : x, c.vertical ? 19 - y : y))
            << x << "," << y;
    // A flip is its own inverse, so applying it a second time must restore the original.
    op.applyFinal(*picture, 1);
    EXPECT_TRUE(showsPartAt(*picture, 0, 0));
  }
}

TEST(ScaleOperationTest, HalfOfAnOddSizeRoundsUp) {
  auto picture = kle::flatPicture(101, 101, {255, 40, 80, 120});
  KLScaleOperation op;
  // 101 * 0.5 = 50.5, which rounds up to 51.
  op.setAmount(0.5f);
  EXPECT_EQ(op.applyToSize({101, 101}), (gfx::Size{51, 51}));
  // The preview scale of 0.25 does not enter the size: the 101-pixel bitmap still becomes 51.
  op.apply(*picture, 0.25f);
  ASSERT_EQ(picture->width(), 51u);
  ASSERT_EQ(picture->height(), 51u);
  EXPECT_EQ(pixelAt(*picture, 25, 25), (Argb{255, 40, 80, 120}));
}

TEST(ScaleOperationTest, SizesMeantWholeStayWholeDespiteFloatNoise) {
  // 100 x 0.3f is 30.0000012 in floats: rounding that up gave 31.
  struct Case {
    // Sides and results are floats, so they go into gfx::Size directly.
    float amount, side, expected;
  } cases[] = {{0.3f, 100, 30}, {0.3f, 1600, 480}, {0.7f, 10, 7},
               {0.3f, 101, 31}, {1.1f, 10, 11},    {0.5f, 101, 51}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.amount) + " " + std::to_string(c.side));
    KLScaleOperation op;
    op.setAmount(c.amount);
    EXPECT_EQ(op.applyToSize({c.side, c.side}), (gfx::Size{c.expected, c.expected}));
  }
  KLScaleOperation op;
  op.setAmount(0.3f);
  auto picture = kle::uniquePicture(100, 100);
  // The pixels follow the same rule as applyToSize: 100 x 100 becomes 30 x 30.
  op.apply(*picture, 1);
  EXPECT_EQ(picture->size(), (gfx::Size{30, 30}));
}

TEST(ScaleOperationTest, DoubleSizeRepeatsThePixels) {
  auto picture = kle::uniquePicture(8, 6);
  KLScaleOperation op;
  // At 2 each source pixel becomes a 2 x 2 block, so (15, 11) comes from (15 / 2, 11 / 2) = (7,
  // 5).
  op.setAmount(2);
  op.apply(*picture, 1);
  ASSERT_EQ(picture->width(), 16u);
  ASSERT_EQ(picture->height(), 12u);
  EXPECT_EQ(pixelAt(*picture, 0, 0), uniquePixel(0, 0));
  EXPECT_EQ(pixelAt(*picture, 15, 11), uniquePixel(7, 5));
}

TEST(SquareOperationTest, CutsTheCentredSquare) {
  struct Case {
    size_t width, height, side, x, y;
  };
  // For 640 x 480 the side is 480 and x = (640 - 480) / 2 = 80. For 101 x 100 the offset of 0.5
  // floors to 0. A square picture is left whole.
  for (const Case& c : {Case{640, 480, 480, 80, 0}, Case{480, 640, 480, 0, 80}, Case{101, 100, 100, 0, 0},
                        Case{50, 50, 50, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    auto picture = kle::uniquePicture(c.width, c.height);
    KLSquareOperation op;
    // The square's side is the shorter of the two sides.
    EXPECT_EQ(op.applyToSize({float(c.width), float(c.height)}), (gfx::Size{float(c.side), float(c.side)}));
    op.apply(*picture, 1);
    ASSERT_EQ(picture->width(), c.side);
    ASSERT_EQ(picture->height(), c.side);
    EXPECT_TRUE(showsPartAt(*picture, c.x, c.y));
  }
}

// The flips and whole-pixel cuts work on the pixels in place; drawing the picture through the
// mirroring transform or drawing the cut out part into a new context is what they stand for, and
// must give the same bytes (padding included) on every awkward size, translucent pixels included.
class FastGeometryTest : public ::testing::Test {
 protected:
  struct Shape {
    size_t width, height;
  };
  // 1 x 1 and the single rows and columns are the edge cases of the in-place loops; 37 and 131 are
  // odd widths.
  static constexpr Shape kShapes[] = {{1, 1}, {1, 37}, {37, 1}, {2, 3}, {131, 17}, {64, 5}};

  // For 32-bit pixels the first byte is alpha and each colour byte is drawn at most alpha, as
  // premultiplied pixels require; 8-bit pixels get one random byte each. Only the bytes inside the
  // width are written.
  static std::unique_ptr<KLBitmapContext> translucent(Shape s, int depth, std::mt19937& rng) {
    auto picture = std::make_unique<KLBitmapContext>(gfx::Size{float(s.width), float(s.height)}, depth);
    for (size_t y = 0; y < s.height; ++y) {
      uint8_t* p = picture->data() + y * picture->bytesPerRow();
      for (size_t x = 0; x < s.width; ++x) {
        if (depth == 8) {
          p[x] = uint8_t(rng());
          continue;
        }
        const uint8_t a = uint8_t(rng());
        p[4 * x] = a;
        // rng() % (a + 1) lies in 0..a, so a fully transparent pixel gets all colour bytes 0.
        for (int c = 1; c < 4; ++c) p[4 * x + c] = uint8_t(rng() % (a + 1u));
      }
    }
    return picture;
  }
  static std::unique_ptr<KLBitmapContext> drawnFlip(const KLBitmapContext& picture, bool horizontally,
                                                    bool vertically) {
    const float w = float(picture.width()), h = float(picture.height());
    // The origin moves to the centre and the flipped axes are scaled by -1. The two scalings
    // commute, so their order does not matter; the image drawn at -w/2..w/2 then lands mirrored on
    // exactly the canvas.
    gfx::AffineTransform t = gfx::AffineTransform::makeTranslation(w / 2, h / 2);
    if (vertically) t = t.scaled(1, -1);
    if (horizontally) t = t.scaled(-1, 1);
    auto out = std::make_unique<KLBitmapContext>(picture.size(), picture.depth());
    gfx::Context& drawing = out->context();
    drawing.save();
    drawing.concat(t);
    drawing.drawImage({-w / 2, -h / 2, w, h}, *picture.copyImage());
    drawing.restore();
    return out;
  }
  static std::unique_ptr<KLBitmapContext> drawnCut(const KLBitmapContext& picture, const gfx::Rect& rect) {
    // Whatever whole-pixel area cropped() chooses for a fractional rect becomes the reference. An
    // empty crop means an unchanged copy, as CutWhollyOutsideLeavesThePicture expects of the
    // operation.
    const gfx::ImageRef cut = picture.copyImage()->cropped(rect);
    if (!cut) return picture.copy();
    const gfx::Size size{float(cut->width()), float(cut->height())};
    auto out = std::make_unique<KLBitmapContext>(size, picture.depth());
    out->context().drawImage({0, 0, size.width, size.height}, *cut);
    return out;
  }
  static ::testing::AssertionResult sameBytes(const KLBitmapContext& a, const KLBitmapContext& b) {
    // The stride must match too, because the byte loop below compares rows by their raw offsets.
    if (a.width() != b.width() || a.height() != b.height() || a.bytesPerRow() != b.bytesPerRow())
      return ::testing::AssertionFailure()
             << a.width() << "x" << a.height() << " (" << a.bytesPerRow() << ") vs " << b.width() << "x"
             << b.height() << " (" << b.bytesPerRow() << ")";
    // This covers every byte up to height * bytesPerRow, so bytes past the last pixel of a row are
    // compared as well.
    for (size_t i = 0; i < a.height() * a.bytesPerRow(); ++i)
      if (a.data()[i] != b.data()[i])
        return ::testing::AssertionFailure() << "byte " << i << " (row " << i / a.bytesPerRow() << ") "
                                             << int(a.data()[i]) << " vs " << int(b.data()[i]);
    return ::testing::AssertionSuccess();
  }
};

TEST_F(FastGeometryTest, FlipsInPlaceGiveTheDrawnBytes) {
  // A fixed seed makes a failing shape reproducible.
  std::mt19937 rng(77);
  for (const int depth : {32, 8}) {
    for (const Shape& shape : kShapes) {
      for (const int flips : {1, 2, 3}) {
        // flips 1, 2 and 3 give horizontal only, vertical only and both; no flip is left to
        // MirrorsAndTwiceRestores.
        const bool horizontally = flips & 1, vertically = flips & 2;
        SCOPED_TRACE(testing::Message() << depth << " bits " << shape.width << "x" << shape.height << " h "
                                        << horizontally << " v " << vertically);
        auto picture = translucent(shape, depth, rng);
        const auto expected = drawnFlip(*picture, horizontally, vertically);
        // 32-bit pictures go through the operation; 8-bit pictures call flipPixels directly.
        if (depth == 32) {
          KLFlipOperation op;
          op.setFlipHorizontally(horizontally);
          op.setFlipVertically(vertically);
          op.applyFinal(*picture, 1);
        } else {
          picture->flipPixels(horizontally, vertically);
        }
        EXPECT_TRUE(sameBytes(*picture, *expected));
      }
    }
  }
}

TEST_F(FastGeometryTest, WholePixelCutsInPlaceGiveTheDrawnBytes) {
  std::mt19937 rng(78);
  for (const Shape& shape : kShapes) {
    const float w = float(shape.width), h = float(shape.height);
    // The rects are: the whole picture, an inset, fractional ones, one partly at negative
    // coordinates, a single pixel, one wholly outside, an empty one, one hanging over the
    // bottom-right, a near-whole one (2.999 wide 1.0002), and the right half.
    const gfx::Rect rects[] = {{0, 0, w, h},        {1, 1, w - 2, h - 2}, {0.5f, 0.25f, w / 2, h / 3},
                               {-3, -2, w, h},      {w / 3, h / 3, 1, 1}, {w + 1, 0, 5, 5},
                               {0, 0, 0, 0},        {w - 1, h - 1, 9, 9}, {2.999f, 0, 1.0002f, h},
                               {w / 2, 0, w / 2, h}};
    for (const int depth : {32, 8}) {
      for (const gfx::Rect& rect : rects) {
        SCOPED_TRACE(testing::Message()
                     << depth << " bits " << shape.width << "x" << shape.height << " cut " << rect.x << ","
                     << rect.y << " " << rect.width << "x" << rect.height);
        auto picture = translucent(shape, depth, rng);
        const auto expected = drawnCut(*picture, rect);
        // The cut is made in place on the same bitmap the reference was drawn from.
        picture->cropToRect(rect);
        EXPECT_TRUE(sameBytes(*picture, *expected));
      }
    }
    // The square is the centred whole-pixel cut.
    auto picture = translucent(shape, 32, rng);
    const float side = std::min(w, h);
    // The offset floors half the spare length: 131 x 17 gives x = 57, and 64 x 5 gives floor(29.5)
    // = 29.
    const auto expected =
        drawnCut(*picture, {std::floor((w - side) / 2), std::floor((h - side) / 2), side, side});
    KLSquareOperation().apply(*picture, 1);
    EXPECT_TRUE(sameBytes(*picture, *expected)) << "square of " << shape.width << "x" << shape.height;
  }
}

TEST_F(FastGeometryTest, QuarterAndHalfTurnsGiveTheDrawnBytes) {
  std::mt19937 rng(79);
  // Every angle is a whole number of quarter turns, including turns past a full circle (2 kPi, 5
  // kPi / 2) and negative ones, all in float.
  const float angles[] = {0, kPi / 2, kPi, 3 * kPi / 2, -kPi / 2, 2 * kPi, 5 * kPi / 2, -kPi};
  for (const int depth : {32, 8}) {
    for (const Shape& shape : kShapes) {
      for (const float angle : angles) {
        SCOPED_TRACE(testing::Message()
                     << depth << " bits " << shape.width << "x" << shape.height << " angle " << angle);
        auto picture = translucent(shape, depth, rng);
        // What rotating draws: the picture centred on the canvas through the rotation.
        const gfx::Size size = picture->size();
        // For quarter turns the canvas swaps width and height; for half turns it keeps them.
        const gfx::Rect canvas = KLRotateOperation::calculateFinalSize(size, angle);
        auto expected = std::make_unique<KLBitmapContext>(canvas.size(), depth);
        gfx::Context& drawing = expected->context();
        drawing.concat(KLRotateOperation::calculateTransform(canvas, angle));
        drawing.drawImage({-size.width / 2, -size.height / 2, size.width, size.height},
                          *picture->copyImage());

        // The static rotateContext turns the context in place and must match the drawn bytes
        // exactly.
        KLRotateOperation::rotateContext(*picture, angle);
        EXPECT_TRUE(sameBytes(*picture, *expected));
      }
    }
  }
}

// Rotation and the straightened crop on real photographs (a part of prime width and height): within 1
// of pixman's filter in every byte, and the bytes of one thread on several.
class TurnedPhotographTest : public ::testing::Test {
 protected:
  // The fast-path switch is global, so it is turned back on even when a test stops early.
  void TearDown() override { gfx::kernels::setFastPathsEnabled(true); }

  // Returns null when the file cannot be decoded, and the test then skips. Otherwise it crops a
  // 613 x 421 part from a decode whose longer side is at least 800.
  static std::unique_ptr<KLBitmapContext> photograph(const std::string& name) {
    gfx::DecodeOptions options;
    options.minimumLongestSide = 800;
    auto decoded = gfx::decodeImageFile("/usr/share/backgrounds/mate/nature/" + name, options);
    if (!decoded) return nullptr;
    const gfx::ImageRef part = decoded.value()->cropped({37, 23, 613, 421});
    auto picture = std::make_unique<KLBitmapContext>(gfx::Size{613, 421});
    // Drawing into a fresh context gives the picture that context's own layout.
    DrawImageInContext(*part, *picture);
    return picture;
  }

  // The picture after `operation`, with our row loops or pixman's, on `threads` threads.
  static std::unique_ptr<KLBitmapContext> render(const KLBitmapContext& picture,
                                                 const KLEditOperation& operation, bool ownLoops,
                                                 size_t threads) {
    // The thread count and the fast-path switch hold only for this render, and the switch is set
    // back to true before returning.
    base::ScopedThreadCount scoped(threads);
    gfx::kernels::setFastPathsEnabled(ownLoops);
    auto result = picture.copy();
    // Each phase, the preview apply and then applyFinal, runs on a copy made by copy().
    operation.copy()->apply(*result, 1);
    operation.copy()->applyFinal(*result, 1);
    gfx::kernels::setFastPathsEnabled(true);
    return result;
  }

  // Only the first width * 4 bytes of each row are compared, so row padding is skipped. The caller
  // checks that the sizes match first.
  static int largestDifference(const KLBitmapContext& a, const KLBitmapContext& b) {
    int worst = 0;
    for (size_t y = 0; y < a.height(); ++y)
      for (size_t i = 0; i < a.width() * 4; ++i)
        worst = std::max(
            worst, std::abs(int(a.data()[y * a.bytesPerRow() + i]) - int(b.data()[y * b.bytesPerRow() + i])));
    return worst;
  }
};

TEST_F(TurnedPhotographTest, RotationAndStraightenedCropMatchPixman) {
  const auto picture = photograph("LadyBird.jpg");
  // Without the photograph on disk there is nothing to compare.
  if (!picture) GTEST_SKIP() << "mate-backgrounds is not installed";
  std::vector<std::pair<std::string, std::unique_ptr<KLEditOperation>>> operations;
  // The angles are: barely off zero, small, 45 degrees, a hair short of a quarter turn (so not an
  // exact quarter turn), and negative.
  for (const float angle : {0.0004f, 0.087f, kPi / 4, kPi / 2 - 0.0007f, -0.3f}) {
    auto rotate = std::make_unique<KLRotateOperation>();
    rotate->setRotation(angle);
    operations.emplace_back("rotate " + std::to_string(angle), std::move(rotate));
    auto crop = std::make_unique<KLCropOperation>();
    crop->setStraighten(angle);
    // The bounds lie inside the 613 x 421 picture.
    crop->setBounds({41, 29, 311, 197});
    operations.emplace_back("crop straightened by " + std::to_string(angle), std::move(crop));
  }
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    // The same operation is rendered with the own row loops and with pixman, both on one thread.
    const auto own = render(*picture, *operation, true, 1);
    const auto reference = render(*picture, *operation, false, 1);
    ASSERT_EQ(own->size(), reference->size());
    EXPECT_LE(largestDifference(*own, *reference), 1);
    // On 2 and 5 threads the bytes must equal the one-thread result exactly, so splitting into
    // bands changes nothing.
    for (const size_t threads : {size_t{2}, size_t{5}}) {
      const auto several = render(*picture, *operation, true, threads);
      EXPECT_TRUE(kle::samePixels(*several, *own)) << threads << " threads";
    }
  }
}

TEST(GeometryHelpersTest, RectanglesAndPoints) {
  // The corners may come in any order: (10, 20) and (4, 2) give x 4, y 2, width 6, height 18.
  EXPECT_EQ(CGRectMakeFromCorners({10, 20}, {4, 2}), gfx::Rect(4, 2, 6, 18));
  // Each coordinate is pinned separately: x -5 becomes 0 and y 50 becomes 10.
  EXPECT_EQ(CGPointPinInRect({-5, 50}, {0, 0, 10, 10}), (gfx::Point{0, 10}));
  EXPECT_EQ(CGPointPinInRect({3, 4}, {0, 0, 10, 10}), (gfx::Point{3, 4}));

  const gfx::Rect r(2, 3, 10, 20);
  // The centre is (2 + 10 / 2, 3 + 20 / 2).
  EXPECT_EQ(CGRectGetCenter(r), (gfx::Point{7, 13}));
  EXPECT_EQ(CGRectGetTopLeft(r), (gfx::Point{2, 3}));
  EXPECT_EQ(CGRectGetTopRight(r), (gfx::Point{12, 3}));
  EXPECT_EQ(CGRectGetBottomRight(r), (gfx::Point{12, 23}));
  EXPECT_EQ(CGRectGetBottomLeft(r), (gfx::Point{2, 23}));
  // Inclusive means the far corner (12, 23) is inside, while 12.01 is just past the right edge.
  EXPECT_TRUE(CGRectInclusivelyContainsPoint(r, {12, 23}));
  EXPECT_TRUE(CGRectInclusivelyContainsPoint(r, {2, 3}));
  EXPECT_FALSE(CGRectInclusivelyContainsPoint(r, {12.01f, 10}));

  const gfx::Point points[] = {{5, 9}, {-3, 4}, {7, -1}};
  // The points span x -3..7 and y -1..9, giving 10 x 10. With a count of 1 only the first point is
  // read, giving a zero-size rect there.
  EXPECT_EQ(CGRectMakeContainingBounds(points, 3), gfx::Rect(-3, -1, 10, 10));
  EXPECT_EQ(CGRectMakeContainingBounds(points, 1), gfx::Rect(5, 9, 0, 0));
  // The origin is the centre minus half the size: (10 - 2.5, 10 - 2).
  EXPECT_EQ(CGRectMakeFromCenterAndSize({10, 10}, {5, 4}), gfx::Rect(7.5f, 8, 5, 4));
}

}  // namespace
