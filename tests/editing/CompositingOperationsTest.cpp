// The compositing operations: group, composite (colour and texture), four-up tile, ghost, vignette and
// border. Pixels are read in memory order (row 0 at the top); the operations draw bottom-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Classes/editing/KLAdjustmentOperations.h"
#include "Classes/editing/KLCompositingOperations.h"
#include "Classes/editing/KLGeometricOperations.h"
#include "tests/editing/EditingFixtures.h"

namespace {

using kle::Argb;
using kle::pixelAt;

constexpr Argb kRed{255, 255, 0, 0}, kGreen{255, 0, 255, 0}, kBlue{255, 0, 0, 255},
    kWhite{255, 255, 255, 255};

bool near(Argb a, Argb b, int tolerance) {
  return std::abs(a.a - b.a) <= tolerance && std::abs(a.r - b.r) <= tolerance &&
         std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::unique_ptr<KLEditOperation> colour(gfx::Color color, float opacity = 1) {
  auto op = std::make_unique<KLCompositeOperation>();
  op->setColor(color);
  op->setOpacity(opacity);
  return op;
}

std::unique_ptr<KLEditOperation> groupOf(std::unique_ptr<KLEditOperation> a,
                                         std::unique_ptr<KLEditOperation> b = nullptr) {
  std::vector<std::unique_ptr<KLEditOperation>> members;
  members.push_back(std::move(a));
  if (b) members.push_back(std::move(b));
  auto group = std::make_unique<KLGroupOperation>();
  group->setOperations(std::move(members));
  return group;
}

// Noise: every pixel differs from its neighbours, so any blur changes it.
std::unique_ptr<KLBitmapContext> noise(size_t width, size_t height) {
  return kle::makePicture(width, height, [](size_t x, size_t y) {
    uint32_t h = uint32_t(x * 73856093u) ^ uint32_t(y * 19349663u);
    h = (h ^ (h >> 13)) * 0x5bd1e995u;
    return Argb{255, uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16)};
  });
}

TEST(GroupOperationTest, RunsItsMembersInOrderAndFoldsTheirSizes) {
  KLGroupOperation empty;
  auto picture = kle::uniquePicture(40, 30);
  auto before = picture->copy();
  empty.apply(*picture, 1);
  empty.applyFinal(*picture, 1);
  EXPECT_TRUE(kle::samePixels(*picture, *before));
  EXPECT_EQ(empty.applyToSize({40, 30}), (gfx::Size{40, 30}));

  // Scale by half, then a border of ceil(50 x 10 / 480) = 2: the order shows in the size.
  auto scale = std::make_unique<KLScaleOperation>();
  scale->setAmount(0.5f);
  auto border = std::make_unique<KLBorderOperation>();
  border->setColor(gfx::Color::rgb(1, 0, 0));
  auto group = groupOf(std::move(scale), std::move(border));
  EXPECT_EQ(group->applyToSize({100, 80}), (gfx::Size{54, 44}));
  auto rendered = kle::uniquePicture(100, 80);
  group->apply(*rendered, 1);
  EXPECT_EQ(rendered->size(), (gfx::Size{54, 44}));
  EXPECT_EQ(pixelAt(*rendered, 0, 0), kRed);

  // A copy is independent of the group it was made from.
  auto copy = group->copy();
  static_cast<KLGroupOperation&>(*group).setOperations({});
  EXPECT_EQ(copy->applyToSize({100, 80}), (gfx::Size{54, 44}));
}

TEST(CompositeOperationTest, OpacityZeroChangesNothingAndOneFloodsTheColour) {
  auto picture = kle::uniquePicture(30, 20);
  auto before = picture->copy();
  colour(gfx::Color::rgb(0, 0, 1), 0)->apply(*picture, 1);
  EXPECT_TRUE(kle::samePixels(*picture, *before));
  KLCompositeOperation nothing;  // neither colour nor image
  nothing.apply(*picture, 1);
  EXPECT_TRUE(kle::samePixels(*picture, *before));

  colour(gfx::Color::rgb(0, 0, 1), 1)->apply(*picture, 1);
  EXPECT_TRUE(kle::samePixels(*picture, *kle::flatPicture(30, 20, kBlue)));

  // Overlay of middle gray leaves a picture nearly as it was; normal mode would gray it.
  auto overlaid = kle::uniquePicture(30, 20);
  auto op = colour(gfx::Color::gray(0.5f), 1);
  static_cast<KLCompositeOperation&>(*op).setBlendMode(gfx::BlendMode::Overlay);
  op->apply(*overlaid, 1);
  for (size_t y = 0; y < 20; y += 7)
    for (size_t x = 0; x < 30; x += 7)
      EXPECT_TRUE(near(pixelAt(*overlaid, x, y), kle::uniquePixel(x, y), 2)) << x << "," << y;
}

// A 32 x 32 texture in quarters: red above green on the left... drawn at scale 0.5 as 16 x 16 tiles.
TEST(CompositeOperationTest, TextureTilesFromTheBottomLeftAndTheEdgesCutTheLastOnes) {
  auto texture = kle::makePicture(32, 32, [](size_t x, size_t y) {
    if (y < 16) return x < 16 ? kRed : kGreen;
    return x < 16 ? kBlue : kWhite;
  });
  KLCompositeOperation op;
  op.setImage(texture->detachImage());
  op.setCompositeMode(KLCompositeMode::Tile);
  auto picture = kle::flatPicture(100, 50, {255, 0, 0, 0});
  op.apply(*picture, 0.5f);
  // Bottom row of the picture is the bottom row of a tile: blue on the left half of each 16 pixels.
  EXPECT_EQ(pixelAt(*picture, 0, 49), kBlue);
  EXPECT_EQ(pixelAt(*picture, 8, 49), kWhite);
  EXPECT_EQ(pixelAt(*picture, 16, 49), kBlue);
  EXPECT_EQ(pixelAt(*picture, 0, 41), kRed);  // 8 rows up: the tile's upper half
  // The seventh column and the fourth row, cut by the edges: 100 = 6 x 16 + 4, 50 = 3 x 16 + 2.
  EXPECT_EQ(pixelAt(*picture, 96, 49), kBlue);
  EXPECT_EQ(pixelAt(*picture, 99, 49), kBlue);
  EXPECT_EQ(pixelAt(*picture, 0, 0), kBlue);  // one row into the fourth row of tiles, from below
  EXPECT_EQ(pixelAt(*picture, 99, 1), kBlue);

  // Fill stretches the texture over the whole picture instead.
  KLCompositeOperation fill;
  fill.setImage(op.image());
  fill.setCompositeMode(KLCompositeMode::Fill);
  auto filled = kle::flatPicture(100, 50, {255, 0, 0, 0});
  fill.apply(*filled, 0.5f);
  EXPECT_EQ(pixelAt(*filled, 10, 10), kRed);
  EXPECT_EQ(pixelAt(*filled, 90, 10), kGreen);
  EXPECT_EQ(pixelAt(*filled, 10, 40), kBlue);
  EXPECT_EQ(pixelAt(*filled, 90, 40), kWhite);
}

// A small texture over a large picture: every pixel is the texture's pixel at its place counted from
// the bottom-left corner, across the seams of however the tiles are laid.
TEST(CompositeOperationTest, ASmallTextureCoversALargePictureExactly) {
  const size_t side = 9;  // odd, so no power of two lines up with it
  auto texture = kle::makePicture(side, side, [](size_t x, size_t y) {
    return Argb{255, uint8_t(x * 20), uint8_t(y * 20), 7};
  });
  struct Case {
    size_t width, height;
  } cases[] = {{600, 500}, {257, 3}, {5, 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    KLCompositeOperation op;
    op.setImage(texture->copyImage());
    op.setOpacity(1);
    auto picture = kle::flatPicture(c.width, c.height, {255, 0, 0, 0});
    op.apply(*picture, 1);
    for (size_t y = 0; y < c.height; ++y)
      for (size_t x = 0; x < c.width; ++x) {
        // Rows counted from the bottom: the texture's bottom row lies on the picture's bottom row.
        const size_t fromBottom = c.height - 1 - y;
        const size_t ty = side - 1 - fromBottom % side;
        ASSERT_EQ(pixelAt(*picture, x, y), pixelAt(*texture, x % side, ty)) << x << "," << y;
      }
  }
}

TEST(TileOperationTest, FourIndependentQuartersOnADoubledCanvas) {
  KLTileOperation tile;
  tile.setOperation(KLTileOperation::TopLeft, groupOf(colour(gfx::Color::rgb(1, 0, 0))));
  tile.setOperation(KLTileOperation::TopRight, groupOf(colour(gfx::Color::rgb(0, 1, 0))));
  tile.setOperation(KLTileOperation::BottomLeft, groupOf(colour(gfx::Color::rgb(0, 0, 1))));
  // Bottom right: none, the picture as it is.
  EXPECT_EQ(tile.applyToSize({100, 80}), (gfx::Size{200, 160}));
  auto picture = kle::uniquePicture(100, 80);
  auto copy = tile.copy();
  copy->apply(*picture, 1);
  ASSERT_EQ(picture->size(), (gfx::Size{200, 160}));
  EXPECT_EQ(pixelAt(*picture, 0, 0), kRed);
  EXPECT_EQ(pixelAt(*picture, 99, 79), kRed);
  EXPECT_EQ(pixelAt(*picture, 100, 0), kGreen);
  EXPECT_EQ(pixelAt(*picture, 0, 80), kBlue);
  for (size_t y = 0; y < 80; y += 13)
    for (size_t x = 0; x < 100; x += 11)
      ASSERT_EQ(pixelAt(*picture, 100 + x, 80 + y), kle::uniquePixel(x, y));

  // Without operations the picture shows four times.
  KLTileOperation plain;
  auto four = kle::uniquePicture(10, 8);
  plain.apply(*four, 1);
  for (size_t y = 0; y < 16; ++y)
    for (size_t x = 0; x < 20; ++x) ASSERT_EQ(pixelAt(*four, x, y), kle::uniquePixel(x % 10, y % 8));
}

// The quarters run at scale 1 at every scale of the picture: a ghost in a quarter shifts its copies
// 20 of the quarter's own pixels, in the preview as in the saved photo.
TEST(TileOperationTest, QuartersRunAtScaleOneWhateverThePicturesScale) {
  for (const float scale : {1.0f, 0.5f, 0.25f}) {
    SCOPED_TRACE(scale);
    KLTileOperation tile;
    tile.setOperation(KLTileOperation::BottomLeft, groupOf(std::make_unique<KLGhostOperation>()));
    auto picture = kle::flatPicture(120, 10, {255, 100, 100, 100});
    tile.apply(*picture, scale);
    ASSERT_EQ(picture->size(), (gfx::Size{240, 20}));
    // Bottom-left quarter (rows 10..19): only the left-shifted copy reaches the first 20 columns.
    EXPECT_TRUE(near(pixelAt(*picture, 19, 15), {255, 154, 154, 154}, 2)) << int(pixelAt(*picture, 19, 15).r);
    EXPECT_TRUE(near(pixelAt(*picture, 20, 15), {255, 138, 138, 138}, 2)) << int(pixelAt(*picture, 20, 15).r);
    EXPECT_TRUE(near(pixelAt(*picture, 100, 15), {255, 154, 154, 154}, 2));
    EXPECT_EQ(pixelAt(*picture, 5, 5), (Argb{255, 100, 100, 100}));  // top-left: untouched
  }
}

TEST(GhostOperationTest, WashesHalfwayToWhiteWithCopiesShiftedByTwentyFullSizePixels) {
  // Gray 100: washed to 177.5; one copy at 30 % gives about 154, both about 138.
  for (const float scale : {1.0f, 0.5f}) {
    SCOPED_TRACE(scale);
    const size_t shift = size_t(20 * scale);
    auto picture = kle::flatPicture(120, 10, {255, 100, 100, 100});
    KLGhostOperation().apply(*picture, scale);
    EXPECT_TRUE(near(pixelAt(*picture, 60, 5), {255, 138, 138, 138}, 2));
    EXPECT_TRUE(near(pixelAt(*picture, shift - 1, 5), {255, 154, 154, 154}, 2));  // only the left copy
    EXPECT_TRUE(near(pixelAt(*picture, shift, 5), {255, 138, 138, 138}, 2));
    EXPECT_TRUE(near(pixelAt(*picture, 120 - shift, 5), {255, 154, 154, 154}, 2));  // only the right copy
  }
}

TEST(VignetteOperationTest, CentreDiscStaysSharpAndTheCornersAreBlurred) {
  for (const auto& [width, height] : {std::pair<size_t, size_t>{200, 200}, {240, 160}}) {
    SCOPED_TRACE(width);
    auto picture = noise(width, height);
    auto before = picture->copy();
    KLVignetteOperation().apply(*picture, 1);
    const double side = double(std::min(width, height)), cx = width / 2.0, cy = height / 2.0;
    size_t changedCorners = 0;
    for (size_t y = 0; y < height; ++y)
      for (size_t x = 0; x < width; ++x) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        const double r = std::sqrt(dx * dx + dy * dy);
        if (r < 0.375 * side - 1) {
          ASSERT_EQ(pixelAt(*picture, x, y), pixelAt(*before, x, y)) << x << "," << y;
        } else if (r > 0.5 * side + 1 && !(pixelAt(*picture, x, y) == pixelAt(*before, x, y))) {
          ++changedCorners;
        }
      }
    EXPECT_GT(changedCorners, 1000u);
  }
}

// Columns alternately black and white: a blur 20 pixels wide turns them into an even 127.5 (away from
// the edges), so the mask's share shows in every black pixel as 127.5 x t, with t rising from 0 at
// 0.375 s to 1 at 0.5 s.
TEST(VignetteOperationTest, TheBlurRampsInBetweenThreeEighthsAndHalfTheShorterSide) {
  const size_t side = 200;
  auto picture = kle::makePicture(side, side, [](size_t x, size_t) {
    return x % 2 ? kWhite : Argb{255, 0, 0, 0};
  });
  KLVignetteOperation().apply(*picture, 1);
  const double centre = side / 2.0;
  for (size_t x = 100; x < side - 12; x += 2) {  // clear of the blur's edge
    const double r = std::hypot(x + 0.5 - centre, 100.5 - centre);
    const double t = std::clamp((r - 0.375 * side) / (0.125 * side), 0.0, 1.0);
    EXPECT_NEAR(pixelAt(*picture, x, 100).r, 127.5 * t, 10) << "at radius " << r;
  }
}

TEST(BorderOperationTest, TenFullSizePixelsPer480OfTheLongerSideAtEveryScale) {
  KLBorderOperation border;
  border.setColor(gfx::Color::rgb(1, 0, 0));
  EXPECT_EQ(border.applyToSize({1600, 1200}), (gfx::Size{1668, 1268}));
  EXPECT_EQ(KLBorderOperation::borderWidth({1600, 1200}, 1), 34);
  EXPECT_EQ(KLBorderOperation::borderWidth({480, 360}, 0.3f), 11);  // 480 / 0.3 must read as 1600
  EXPECT_EQ(KLBorderOperation::borderWidth({1200, 1600}, 1), 34);   // the longer side, standing

  struct Case {
    size_t width, height;
    float scale;
    size_t band;
  } cases[] = {{1600, 1200, 1, 34}, {480, 360, 0.3f, 11}, {100, 100, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    auto picture = kle::uniquePicture(c.width, c.height);
    border.apply(*picture, c.scale);
    ASSERT_EQ(picture->size(), (gfx::Size{float(c.width + 2 * c.band), float(c.height + 2 * c.band)}));
    const size_t middle = c.height / 2 + c.band;
    EXPECT_EQ(pixelAt(*picture, 0, middle), kRed);
    EXPECT_EQ(pixelAt(*picture, c.band - 1, middle), kRed);
    EXPECT_EQ(pixelAt(*picture, c.band, c.band), kle::uniquePixel(0, 0));
    EXPECT_EQ(pixelAt(*picture, c.band + c.width - 1, c.band + c.height - 1),
              kle::uniquePixel(c.width - 1, c.height - 1));
    EXPECT_EQ(pixelAt(*picture, c.band + c.width, middle), kRed);
    EXPECT_EQ(pixelAt(*picture, c.width / 2, c.height + 2 * c.band - 1), kRed);
  }
}

}  // namespace
