// Drawing pictures upright, scaling, thumbnails, colours and the spline.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

#include "Classes/imaging/KLColorStrings.h"
#include "Classes/imaging/KLGraphics.h"
#include "Classes/imaging/KLResourceImage.h"
#include "Classes/imaging/KLSpline.h"
#include "Platform/base/Files.h"
#include "Platform/gfx/Codecs.h"
#include "tests/support/TestSupport.h"

namespace gfx {
// Lets gtest print a Size in failure messages; it is found by argument-dependent lookup in gfx.
void PrintTo(const Size& size, std::ostream* os) { *os << size.width << " x " << size.height; }
}  // namespace gfx

namespace {

using gfx::Orientation;

// Reads the four bytes of pixel (x, y) as one value through memcpy, which needs no alignment; the
// values are only compared for equality, so byte order does not matter.
uint32_t pixelAt(const uint8_t* data, size_t stride, int x, int y) {
  uint32_t v;
  std::memcpy(&v, data + size_t(y) * stride + size_t(x) * 4, 4);
  return v;
}

// An opaque picture whose every pixel differs: pixel (x, y) is A=255, R=10+x, G=100+y, B=7.
gfx::ImageRef storedPicture(int width, int height, Orientation tag) {
  // The rows are packed: stride is exactly width·4.
  const size_t stride = size_t(width) * 4;
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[stride * height]);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = pixels.get() + y * stride + x * 4;
      p[0] = 255, p[1] = uint8_t(10 + x), p[2] = uint8_t(100 + y), p[3] = 7;
    }
  // The tag is stored with the pixels, which stay in stored order.
  return gfx::Image::create(std::move(pixels), {width, height, stride, gfx::PixelFormat::Argb32}, tag, true);
}

// Where the stored pixel shown at upright (X, Y) comes from, by what the EXIF orientation values
// say of the stored rows and columns (tag: EXIF value).
struct StoredPosition {
  int x, y;
};
// W and H are the stored sides and X, Y the upright position; for quarter-turn tags X runs to H-1
// and Y to W-1.
StoredPosition storedPositionOf(Orientation tag, int X, int Y, int storedWidth, int storedHeight) {
  const int W = storedWidth, H = storedHeight;
  switch (tag) {
    case Orientation::Up:
      return {X, Y};  // 1
    case Orientation::Down:
      return {W - 1 - X, H - 1 - Y};  // 3: turned half round
    case Orientation::Left:
      return {W - 1 - Y, X};  // 8: row 0 at the left, column 0 at the bottom
    case Orientation::Right:
      return {Y, H - 1 - X};  // 6: row 0 at the right, column 0 at the top
    case Orientation::UpMirrored:
      return {W - 1 - X, Y};  // 2: row 0 at the top, column 0 at the right
    case Orientation::DownMirrored:
      return {X, H - 1 - Y};  // 4: row 0 at the bottom, column 0 at the left
    case Orientation::LeftMirrored:
      return {Y, X};  // 5: row 0 at the left, column 0 at the top
    case Orientation::RightMirrored:
      return {W - 1 - Y, H - 1 - X};  // 7: row 0 at the right, column 0 at the bottom
  }
  // Reached only for a value outside the eight tags.
  return {0, 0};
}

const Orientation kAllTags[] = {Orientation::Up,           Orientation::Down,
                                Orientation::Left,         Orientation::Right,
                                Orientation::UpMirrored,   Orientation::DownMirrored,
                                Orientation::LeftMirrored, Orientation::RightMirrored};

void expectUpright(const uint8_t* data, size_t stride, const gfx::Image& stored, Orientation tag) {
  // For tags that swap sides, the upright picture is stored.height() wide and stored.width() tall.
  // Every upright pixel is compared with the stored pixel that storedPositionOf names.
  const bool turned = gfx::swapsSides(tag);
  const int W = turned ? stored.height() : stored.width(), H = turned ? stored.width() : stored.height();
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const StoredPosition s = storedPositionOf(tag, X, Y, stored.width(), stored.height());
      EXPECT_EQ(pixelAt(data, stride, X, Y), pixelAt(stored.data(), stored.stride(), s.x, s.y))
          << "tag " << int(tag) << " at " << X << "," << Y;
    }
}

TEST(Graphics, EveryOrientationTagIsDrawnUpright) {
  for (const Orientation tag : kAllTags) {
    // A 4 x 3 picture is not square, so a quarter turn that kept the stored sides would fail, and
    // its pixels all differ, so a misplaced pixel shows.
    const gfx::ImageRef image = storedPicture(4, 3, tag);
    auto context = CreateContextWithImage(*image);
    // The context is compared with image->size(), while expectUpright derives the upright sides
    // from the stored width and height.
    ASSERT_EQ(context->size(), image->size());
    expectUpright(context->data(), context->bytesPerRow(), *image, tag);

    const gfx::ImageRef normal = NormalizeImage(image);
    ASSERT_EQ(normal->orientation(), Orientation::Up);
    ASSERT_EQ(normal->size(), image->size());
    expectUpright(normal->data(), normal->stride(), *image, tag);
    // For the Up tag, NormalizeImage hands back the same image reference.
    if (tag == Orientation::Up) {
      EXPECT_EQ(normal, image);
    }
  }
  // A null image gives null.
  EXPECT_EQ(NormalizeImage(nullptr), nullptr);
}

TEST(Graphics, ScaleAndResizeGeometry) {
  const gfx::ImageRef wide = storedPicture(100, 50, Orientation::Up);
  const gfx::ImageRef turned = storedPicture(100, 50, Orientation::Right);  // upright 50 x 100

  // A factor of 1 returns the very same reference.
  EXPECT_EQ(ScaleImage(wide, 1.0f), wide);
  EXPECT_EQ(ScaleImage(nullptr, 0.5f), nullptr);
  struct ScaleCase {
    gfx::ImageRef image;
    float factor;
    gfx::Size expected;
  };
  // Sides are rounded up: 0.333 takes 100 x 50 to 34 x 17 (from 33.3 and 16.65). Scaling works on
  // the upright size, so the Right-tagged picture (upright 50 x 100) becomes 5 x 10, and each
  // result must carry the Up tag.
  const ScaleCase scales[] = {
      {wide, 0.5f, {50, 25}},
      {wide, 0.333f, {34, 17}},
      {wide, 2.0f, {200, 100}},
      {turned, 0.1f, {5, 10}},
      {storedPicture(1, 9, Orientation::Up), 3.0f, {1, 27}},  // a side of 1 pixel stays 1
  };
  for (const ScaleCase& c : scales) {
    const gfx::ImageRef scaled = ScaleImage(c.image, c.factor);
    EXPECT_EQ(scaled->size(), c.expected) << c.factor;
    EXPECT_EQ(scaled->orientation(), Orientation::Up);
  }

  EXPECT_EQ(ResizeImage(nullptr, 64), nullptr);
  // A picture whose longer side already equals side comes back as the same reference.
  EXPECT_EQ(ResizeImage(wide, 100), wide);
  struct ResizeCase {
    gfx::Size stored;
    Orientation tag;
    uint32_t side;
    gfx::Size expected;
  };
  // side sets the longer upright side and the shorter one is rounded up. 4032 x 3024 to 480 gives
  // 360, and 10 x 19 gives 10·480/19 = 252.6, so 253. The Left-tagged 100 x 50 is upright 50 x 100
  // and becomes 32 x 64, and smaller pictures are enlarged, 30 x 30 to 64 x 64.
  const ResizeCase resizes[] = {
      {{100, 50}, Orientation::Up, 200, {200, 100}},
      {{100, 50}, Orientation::Up, 64, {64, 32}},
      {{100, 50}, Orientation::Left, 64, {32, 64}},
      {{30, 30}, Orientation::Up, 64, {64, 64}},
      {{4032, 3024}, Orientation::Up, 480, {480, 360}},
      {{3024, 2016}, Orientation::Up, 480, {480, 320}},  // 480 / 3024 x 3024 is 480.00003 in floats
      {{10, 19}, Orientation::Up, 480, {253, 480}},      // likewise 480 / 19 x 19
      {{3024, 4032}, Orientation::Up, 480, {360, 480}},
      {{333, 100}, Orientation::Up, 100, {100, 31}},  // 30.03 rounds up
  };
  for (const ResizeCase& c : resizes) {
    const gfx::ImageRef resized =
        ResizeImage(storedPicture(int(c.stored.width), int(c.stored.height), c.tag), c.side);
    EXPECT_EQ(resized->size(), c.expected) << c.stored.width << "x" << c.stored.height << " to " << c.side;
  }

  // The picture is scaled, not cut: corners keep their colours.
  const gfx::ImageRef doubled = ScaleImage(wide, 2.0f);
  // Doubling 100 x 50 to 200 x 100 maps corner (0,0) to (0,0) and (99,49) to (199,99), so each
  // corner must keep its original pixel value.
  EXPECT_EQ(pixelAt(doubled->data(), doubled->stride(), 0, 0), pixelAt(wide->data(), wide->stride(), 0, 0));
  EXPECT_EQ(pixelAt(doubled->data(), doubled->stride(), 199, 99),
            pixelAt(wide->data(), wide->stride(), 99, 49));
}

// A 300 x 200 picture in five bands: left 50 columns red, right 50 blue, the middle square green above
// and white below its centre line.
gfx::ImageRef bandedPicture(Orientation tag) {
  const int W = 300, H = 200;
  // The rows are packed, 1200 bytes each.
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[W * H * 4]);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* p = pixels.get() + (y * W + x) * 4;
      // Columns 50 to 249 form the 200 x 200 middle square, and top means rows 0 to 99.
      const bool left = x < 50, right = x >= 250, top = y < 100;
      // Byte 0 is 255 everywhere. Byte 1 is 255 in the left band and in every row from 100 down,
      // byte 2 in columns 50 to 249, and byte 3 in the right band and the lower middle.
      p[0] = 255;
      p[1] = left || !top ? 255 : 0;
      p[2] = !left && !right ? 255 : 0;
      p[3] = right || (!left && !top) ? 255 : 0;
    }
  return gfx::Image::create(std::move(pixels), {W, H, size_t(W) * 4, gfx::PixelFormat::Argb32}, tag, true);
}

TEST(Graphics, SquareThumbnailShowsTheCentreSquare) {
  // A null picture gives a null thumbnail.
  EXPECT_EQ(CreateSquareThumbnailImage(nullptr, 75), nullptr);
  const gfx::ImageRef thumbnail = CreateSquareThumbnailImage(bandedPicture(Orientation::Up), 75);
  ASSERT_EQ(thumbnail->size(), (gfx::Size{75, 75}));
  // The 200-pixel middle square is scaled to 75, so upright row 100 lands near row 37; row 10 lies
  // in the upper half and row 65 in the lower.
  const uint32_t green = pixelAt(thumbnail->data(), thumbnail->stride(), 37, 10);
  const uint32_t white = pixelAt(thumbnail->data(), thumbnail->stride(), 37, 65);
  const uint8_t greenBytes[4] = {255, 0, 255, 0}, whiteBytes[4] = {255, 255, 255, 255};
  EXPECT_EQ(std::memcmp(&green, greenBytes, 4), 0);
  EXPECT_EQ(std::memcmp(&white, whiteBytes, 4), 0);
  // No red or blue band anywhere: the 50 columns on each side are cut off.
  for (int y = 0; y < 75; ++y)
    for (int x = 0; x < 75; ++x) {
      // In both halves of the middle square, bytes 1 and 3 are equal and byte 2 is 255. This still
      // holds across the resampled boundary, where bytes 1 and 3 change together, but not in the
      // side bands, where byte 2 is 0.
      const uint8_t* p = thumbnail->data() + y * thumbnail->stride() + x * 4;
      ASSERT_EQ(p[1], p[3]) << x << "," << y;
      ASSERT_EQ(p[2], 255) << x << "," << y;
    }

  // A tagged picture is shown upright: stored upside down with the Down tag gives the same (up to
  // resampling on the band edge, whose pixel grid is not symmetric under the half turn).
  std::unique_ptr<uint8_t[]> turned(new uint8_t[300 * 200 * 4]);
  const gfx::ImageRef banded = bandedPicture(Orientation::Up);
  // Each pixel (x, y) of turned takes banded pixel (299-x, 199-y), the half turn that the Down tag
  // undoes.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x)
      std::memcpy(turned.get() + (y * 300 + x) * 4, banded->data() + ((199 - y) * 300 + 299 - x) * 4, 4);
  const gfx::ImageRef down = gfx::Image::create(std::move(turned), {300, 200, 1200, gfx::PixelFormat::Argb32},
                                                Orientation::Down, true);
  const gfx::ImageRef downThumbnail = CreateSquareThumbnailImage(down, 75);
  for (int y = 0; y < 75; ++y)
    for (int x = 0; x < 75 * 4; ++x) {
      const int a = downThumbnail->data()[y * downThumbnail->stride() + x],
                b = thumbnail->data()[y * thumbnail->stride() + x];
      // A tolerance of 3 per byte allows for the resampling at the band edge; x / 4 is the pixel
      // and x % 4 its byte.
      if (std::abs(a - b) > 3)
        ADD_FAILURE() << x / 4 << "," << y << " byte " << x % 4 << ": " << a << " vs " << b;
    }
}

TEST(Graphics, HSVSectors) {
  struct Case {
    float h, s, v;
    float r, g, b;
  };
  // h counts sixths of the colour circle, from 0 to 6, with 6 back at pure red. s = 0 gives grey
  // at v, and h = 0.5 lies halfway through sector 0, so green is 0.5.
  const Case cases[] = {
      {0, 1, 1, 1, 0, 0},
      {6, 1, 1, 1, 0, 0},
      {2, 1, 1, 0, 1, 0},
      {4, 1, 1, 0, 0, 1},
      {0.5f, 1, 1, 1, 0.5f, 0},
      {1.5f, 1, 1, 0.5f, 1, 0},
      {3.25f, 1, 1, 0, 0.75f, 1},
      {5.5f, 1, 0.8f, 0.8f, 0, 0.4f},
      {2.7f, 0, 0.3f, 0.3f, 0.3f, 0.3f},
      {1, 0.5f, 1, 1, 1, 0.5f},
      {-0.5f, 1, 1, 1, 0.5f, 0},  // negative: the sector-0 pattern
  };
  for (const Case& c : cases) {
    float r, g, b;
    ConvertHSVToRGB(c.h, c.s, c.v, &r, &g, &b);
    EXPECT_NEAR(r, c.r, 1e-6) << c.h;
    EXPECT_NEAR(g, c.g, 1e-6) << c.h;
    EXPECT_NEAR(b, c.b, 1e-6) << c.h;
  }
  float r, g, b;
  // With a NaN hue the call only has to return.
  ConvertHSVToRGB(NAN, 1, 1, &r, &g, &b);  // no crash; some colour
}

TEST(Graphics, ColourStrings) {
  // Each component is two hex digits over 255. A digit that is not hex counts as zero in its
  // place, so "1z" reads as 0x10, 16/255, and "zz" and the empty string give 0.
  EXPECT_EQ(ConvertToColorComponent("ff"), 1.0f);
  EXPECT_EQ(ConvertToColorComponent("80"), 128.0f / 255.0f);
  EXPECT_EQ(ConvertToColorComponent("zz"), 0.0f);
  EXPECT_EQ(ConvertToColorComponent("1z"), 16.0f / 255.0f);
  EXPECT_EQ(ConvertToColorComponent(""), 0.0f);

  const gfx::Color orange = ConvertToUIColor("#ff8000");
  EXPECT_EQ(orange, gfx::Color::rgb(1, 128.0f / 255.0f, 0, 1));
  // Hex digits are case-insensitive, and bad digits at the right length give zero components
  // instead of failing.
  EXPECT_EQ(ConvertToUIColor("#FF8000"), orange);
  EXPECT_EQ(ConvertToUIColor("#zz0000"), gfx::Color::rgb(0, 0, 0, 1));
  // ParseColorString rejects text with no leading '#', with other than six digits after it, or
  // empty text.
  for (const char* bad : {"ff8000", "#ff800", "#ff80000", "", "ff8000#"})
    EXPECT_FALSE(ParseColorString(bad)) << bad;
  // A wrong length or a missing '#' ends the process in ConvertToUIColor with a message that these
  // patterns match.
  EXPECT_DEATH(ConvertToUIColor("#ff800"), "Classes/KLColorStrings.*size\\(\\) == 7");
  EXPECT_DEATH(ConvertToUIColor("xff8000"), "text\\[0\\] == '#'");
}

TEST(Spline, ThroughPointsOnALineIsThatLine) {
  // solve computes the slopes from the points given to addX; slope and evaluate are read after it.
  KLSpline three;
  three.addX(0, 0);
  three.addX(0.5f, 0.5f);
  three.addX(1, 1);
  three.solve();
  // Points on a line give slope 1 at every knot and the line itself between them.
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(three.slope(i), 1.0f);
  for (float x = 0; x <= 1; x += 0.0625f) EXPECT_NEAR(three.evaluate(x), x, 1e-6);

  KLSpline two;
  two.addX(10, 20);
  two.addX(30, 60);
  two.solve();
  // With two points, each slope is the chord's: (60-20)/(30-10) = 2.
  EXPECT_FLOAT_EQ(two.slope(0), 2.0f);
  EXPECT_FLOAT_EQ(two.slope(1), 2.0f);
  EXPECT_FLOAT_EQ(two.evaluate(15), 30.0f);
  EXPECT_FLOAT_EQ(two.evaluate(-100), 20.0f);  // the end values outside
  EXPECT_FLOAT_EQ(two.evaluate(1000), 60.0f);
  // x = 30, the last point, gives its own y.
  EXPECT_FLOAT_EQ(two.evaluate(30), 60.0f);
}

TEST(Spline, IsANaturalCubicThroughItsPoints) {
  const float xs[] = {0, 40, 100, 130, 255}, ys[] = {0, 70, 90, 200, 255};
  KLSpline spline;
  for (int i = 0; i < 5; ++i) spline.addX(xs[i], ys[i]);
  spline.solve();
  // The spline passes through each of its points.
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(spline.evaluate(xs[i]), ys[i]);
  // second derivative by central differences: continuous across inner points, zero at both ends
  auto second = [&](double x, double h) {
    return (double(spline.evaluate(float(x + h))) - 2.0 * spline.evaluate(float(x)) +
            spline.evaluate(float(x - h))) /
           (h * h);
  };
  const double h = 0.25;
  // Stencils centred 2h on either side of an inner knot stay within one segment each, so the pair
  // compares the curvature of the two neighbouring pieces.
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(second(xs[i] - 2 * h, h), second(xs[i] + 2 * h, h), 0.02) << xs[i];
  // Near the ends the stencil sits just inside the first and last segments, where a natural
  // spline's second derivative is zero.
  EXPECT_NEAR(second(xs[0] + h + 0.01, h), 0.0, 0.02);
  EXPECT_NEAR(second(xs[4] - h - 0.01, h), 0.0, 0.02);
}

TEST(Spline, KeepsAtMost32Points) {
  KLSpline spline;
  for (int i = 0; i < 40; ++i) spline.addX(float(i), float(i * 2));
  EXPECT_EQ(spline.count(), 32);
  spline.solve();
  // evaluate(35) gives 62, the y of x = 31, so the first 32 points are kept and the rest are
  // dropped.
  EXPECT_FLOAT_EQ(spline.evaluate(35), 62.0f);  // past the 32nd point: its value
  // Between kept points on a line the spline gives the line: 10.5 maps to 21.
  EXPECT_FLOAT_EQ(spline.evaluate(10.5f), 21.0f);
  KLSpline empty;
  empty.solve();
  // A solved spline with no points returns x unchanged.
  EXPECT_EQ(empty.evaluate(0.3f), 0.3f);
}

TEST(ResourceImage, LoadsFromTheResourceFolderOnly) {
  klt::TempDir dir;
  const gfx::ImageRef picture = storedPicture(3, 2, Orientation::Up);
  auto png = gfx::encodePng(*picture);
  ASSERT_TRUE(png);
  // The same PNG is written twice: once inside Frames and once beside it, outside the folder.
  ASSERT_TRUE(base::files::writeAtomically(dir.file("Frames/wood.png"), *png));
  ASSERT_TRUE(base::files::writeAtomically(dir.file("outside.png"), *png));
  // For this scope KLMOBILE_RESOURCES points the lookup at Frames.
  klt::ScopedEnv resources("KLMOBILE_RESOURCES", (dir.path() + "/Frames").c_str());

  // The name is looked up relative to that folder.
  const gfx::ImageRef loaded = klUncachedImageNamed("wood.png");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->size(), (gfx::Size{3, 2}));
  EXPECT_EQ(pixelAt(loaded->data(), loaded->stride(), 2, 1),
            pixelAt(picture->data(), picture->stride(), 2, 1));
  // Each call loads afresh, so two loads give distinct references.
  EXPECT_NE(klUncachedImageNamed("wood.png"), loaded);  // not cached
  EXPECT_EQ(klUncachedImageNamed("missing.png"), nullptr);
  // A name that climbs out with ".." is refused even though the file exists.
  EXPECT_EQ(klUncachedImageNamed("../outside.png"), nullptr);
}

}  // namespace
