// Frames: nine-piece frames around the photo and whole-image frames over it, at full size and at
// preview scales, and the reader refusing files it cannot use.

#include <gtest/gtest.h>

#include "Classes/editing/KLFrame.h"
#include "Classes/editing/KLResourceFile.h"
#include "tests/editing/EditingFixtures.h"
#include "tests/editing/ResourceFixtures.h"

namespace {

using kle::Argb;
using kle::pixelAt;

constexpr Argb kTop{255, 255, 0, 0}, kBottom{255, 0, 0, 255}, kLeft{255, 0, 255, 0}, kRight{255, 255, 255, 0},
    kFrameColour{255, 40, 30, 20};
// The corners, each its own colour: a corner drawn in another's place shows.
constexpr Argb kTopLeft{255, 255, 255, 255}, kTopRight{255, 0, 255, 255}, kBottomRight{255, 255, 0, 255},
    kBottomLeft{255, 128, 128, 128};

gfx::ImageRef flat(size_t width, size_t height, Argb colour) {
  return kle::flatPicture(width, height, colour)->detachImage();
}

// 20-pixel pieces, each its own colour.
std::shared_ptr<KLFrame> ninePiece() {
  auto frame = std::make_shared<KLFrame>();
  frame->setPiece(KLFrame::TopLeft, flat(20, 20, kTopLeft));
  frame->setPiece(KLFrame::TopRight, flat(20, 20, kTopRight));
  frame->setPiece(KLFrame::BottomRight, flat(20, 20, kBottomRight));
  frame->setPiece(KLFrame::BottomLeft, flat(20, 20, kBottomLeft));
  frame->setPiece(KLFrame::Top, flat(4, 20, kTop));
  frame->setPiece(KLFrame::Bottom, flat(4, 20, kBottom));
  frame->setPiece(KLFrame::Left, flat(20, 4, kLeft));
  frame->setPiece(KLFrame::Right, flat(20, 4, kRight));
  return frame;
}

// 600 x 400, opaque but for the window (100, 50, 400, 300) from the top left.
std::shared_ptr<KLFrame> wholeImage() {
  auto picture = kle::makePicture(600, 400, [](size_t x, size_t y) {
    return x >= 100 && x < 500 && y >= 50 && y < 350 ? Argb{0, 0, 0, 0} : kFrameColour;
  });
  auto frame = std::make_shared<KLFrame>();
  frame->setWholeImage(picture->detachImage());
  frame->setContentFrame({100, 50, 400, 300});
  return frame;
}

// Quarters of four colours, so where the photo lands and how large shows at its corners.
std::unique_ptr<KLBitmapContext> quarters(size_t width, size_t height) {
  return kle::makePicture(width, height, [=](size_t x, size_t y) {
    if (y < height / 2) return x < width / 2 ? kTop : kLeft;
    return x < width / 2 ? kBottom : kRight;
  });
}

TEST(FrameOperationTest, NinePiecesGrowTheCanvasByTheirScaledSizes) {
  KLFrameOperation op(ninePiece());
  EXPECT_EQ(op.applyToSize({300, 200}), (gfx::Size{340, 240}));
  struct Case {
    float scale;
    size_t width, height, band;
  } cases[] = {{1, 300, 200, 20}, {0.5f, 150, 100, 10}, {0.3f, 90, 60, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    auto picture = kle::uniquePicture(c.width, c.height);
    op.apply(*picture, c.scale);
    const size_t W = c.width + 2 * c.band, H = c.height + 2 * c.band, b = c.band;
    ASSERT_EQ(picture->size(), (gfx::Size{float(W), float(H)}));
    EXPECT_EQ(pixelAt(*picture, b, b), kle::uniquePixel(0, 0));  // the photo at (b, b)
    EXPECT_EQ(pixelAt(*picture, W - b - 1, H - b - 1), kle::uniquePixel(c.width - 1, c.height - 1));
    // Rows from the top: (0, 0) is the top-left corner.
    EXPECT_EQ(pixelAt(*picture, 0, 0), kTopLeft);
    EXPECT_EQ(pixelAt(*picture, W - 1, 0), kTopRight);
    EXPECT_EQ(pixelAt(*picture, W - 1, H - 1), kBottomRight);
    EXPECT_EQ(pixelAt(*picture, 0, H - 1), kBottomLeft);
    EXPECT_EQ(pixelAt(*picture, b - 1, b - 1), kTopLeft);
    EXPECT_EQ(pixelAt(*picture, W - b, H - b), kBottomRight);
    EXPECT_EQ(pixelAt(*picture, W / 2, 0), kTop);
    EXPECT_EQ(pixelAt(*picture, W / 2, b - 1), kTop);  // stretched along the whole side
    EXPECT_EQ(pixelAt(*picture, W / 2, H - 1), kBottom);
    EXPECT_EQ(pixelAt(*picture, 0, H / 2), kLeft);
    EXPECT_EQ(pixelAt(*picture, W - 1, H / 2), kRight);
  }
  // A missing piece leaves its band transparent; a frame without pieces changes nothing.
  auto partial = std::make_shared<KLFrame>(*ninePiece());
  partial->setPiece(KLFrame::Top, nullptr);
  auto picture = kle::uniquePicture(30, 20);
  KLFrameOperation(partial).apply(*picture, 1);
  EXPECT_EQ(pixelAt(*picture, 35, 5), (Argb{0, 0, 0, 0}));
  auto untouched = kle::uniquePicture(30, 20);
  KLFrameOperation().apply(*untouched, 1);
  EXPECT_TRUE(kle::samePixels(*untouched, *kle::uniquePicture(30, 20)));
}

TEST(FrameOperationTest, WholeImageFrameFitsThePhotoToItsWindow) {
  KLFrameOperation op(wholeImage());
  EXPECT_EQ(op.applyToSize({800, 600}), (gfx::Size{600, 400}));
  // An 800 x 600 photo covers the 400 x 300 window at half its size; at preview scale 0.5 (a 400 x
  // 300 preview) the frame and the window are halved as well. A photo the window's size stays as it is.
  struct Case {
    float scale;
    size_t photoWidth, photoHeight;
  } cases[] = {{1, 800, 600}, {0.5f, 400, 300}, {1, 400, 300}, {1, 200, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.photoWidth));
    auto picture = quarters(c.photoWidth, c.photoHeight);
    op.apply(*picture, c.scale);
    const auto at = [&](float x, float y) {
      return pixelAt(*picture, size_t(x * c.scale), size_t(y * c.scale));
    };
    ASSERT_EQ(picture->size(), (gfx::Size{600 * c.scale, 400 * c.scale}));
    EXPECT_EQ(at(50, 20), kFrameColour);
    EXPECT_EQ(at(550, 380), kFrameColour);
    EXPECT_EQ(at(102, 52), kTop);  // the photo's top-left quarter at the window's top-left corner
    EXPECT_EQ(at(497, 52), kLeft);
    EXPECT_EQ(at(102, 347), kBottom);
    EXPECT_EQ(at(497, 347), kRight);
    EXPECT_EQ(at(290, 190), kTop);  // centred: the quarters meet at the window's centre
    EXPECT_EQ(at(310, 210), kRight);
  }
}

TEST(FrameOperationTest, APhotoLowerThanTheWindowIsEnlargedToCoverIt) {
  // 500 x 200 against the 400 x 300 window: wider but lower, so it is enlarged by 1.5 to 750 x 300,
  // centred: the quarters meet at the window's centre and fill its height.
  KLFrameOperation op(wholeImage());
  auto picture = quarters(500, 200);
  op.apply(*picture, 1);
  EXPECT_EQ(pixelAt(*picture, 102, 52), kTop);
  EXPECT_EQ(pixelAt(*picture, 102, 347), kBottom);
  EXPECT_EQ(pixelAt(*picture, 297, 198), kTop);
  EXPECT_EQ(pixelAt(*picture, 303, 202), kRight);
}

// --- Reading frame files

constexpr const char* kGoodFrame = R"(<?xml version="1.0"?>
<frame name="FrameTest" thumbnail="thumb.png" priority="7">
  <piece image="corner.png" places="topLeft, topRight ,bottomRight,bottomLeft"/>
  <piece image="edge.png" places="top,bottom, left,right, nowhere"/>
</frame>)";

class FrameReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources.writePng("corner.png", *kle::flatPicture(12, 14, kTopLeft));
    resources.writePng("edge.png", *kle::flatPicture(6, 6, kTop));
    resources.writePng("window.png", *kle::flatPicture(60, 40, kFrameColour));
  }
  base::ErrorOr<std::shared_ptr<KLFrame>> read(const std::string& text) {
    return KLFrameReader::parseDocument(text, "test");
  }
  kle::ScopedResources resources;
};

TEST_F(FrameReaderTest, ReadsPiecesIntoEveryPlaceTheyAreListedFor) {
  auto frame = read(kGoodFrame);
  ASSERT_TRUE(frame) << frame.error().message();
  EXPECT_EQ((*frame)->priority(), 7u);
  EXPECT_FALSE((*frame)->isWholeImage());
  EXPECT_FALSE((*frame)->thumbnailImage());  // missing: no picture, the frame still loads
  for (int place = 0; place < KLFrame::PlaceCount; ++place)
    EXPECT_TRUE((*frame)->piece(KLFrame::Place(place))) << place;
  EXPECT_EQ((*frame)->topBorder(), 14);
  EXPECT_EQ((*frame)->leftBorder(), 12);

  resources.write("test.frame",
                  R"(<frame><piece image="window.png" places="whole" content=" 5, 6,50 ,30"/></frame>)");
  auto whole = KLFrame::frameWithName("test");
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->isWholeImage());
  EXPECT_EQ(whole->contentFrame(), (gfx::Rect{5, 6, 50, 30}));
  EXPECT_FALSE(KLFrame::frameWithName("absent"));
  // Only files of the resource folder: a path from a preset file reaches nothing beside it.
  const std::string outside = base::files::parentOf(resources.path("x")) + "-outside.frame";
  ASSERT_TRUE(base::files::writeAtomically(
      outside, std::string(R"(<frame><piece image="edge.png" places="top"/></frame>)")));
  EXPECT_FALSE(KLFrame::frameWithName("../" + KLResourceIdentifier(outside)));
  base::files::remove(outside);
}

TEST_F(FrameReaderTest, RefusesFilesItCannotUseWithASentenceSayingWhy) {
  resources.writePng("huge.png", *kle::flatPicture(9000, 1, kTop));
  struct Case {
    const char* document;
    const char* named;
  } cases[] = {
      {"", "test.frame, line"},
      {"<frame><piece", "test.frame, line"},
      {"<other/>", "holds no frame element"},
      {"<frame/>", "has no picture"},
      {R"(<frame><piece places="top"/></frame>)", "has no picture"},
      {"<frame/><frame/>", "test.frame, line"},  // not well-formed: two document elements
      {R"(<frames><frame/><frame/></frames>)", "not the document's"},
      {R"(<frame><piece image="edge.png" places="top"><frame/></piece></frame>)", "second frame"},
      {R"(<piece image="edge.png" places="top"/>)", "outside the frame"},
      {R"(<frame><x><piece image="edge.png" places="top"/></x></frame>)", "outside the frame"},
      {R"(<frame priority="-1"><piece image="edge.png" places="top"/></frame>)", "priority"},
      {R"(<frame priority="1e12"><piece image="edge.png" places="top"/></frame>)", "priority"},
      {R"(<frame><piece image="window.png" places="whole"/></frame>)", "four numbers"},
      {R"(<frame><piece image="window.png" places="whole" content="1,2,3"/></frame>)", "four numbers"},
      {R"(<frame><piece image="window.png" places="whole" content="1,2,3,4,5"/></frame>)", "four numbers"},
      {R"(<frame><piece image="window.png" places="whole" content="nan,0,10,10"/></frame>)", "four numbers"},
      {R"(<frame><piece image="window.png" places="whole" content="0,0,inf,10"/></frame>)", "four numbers"},
      {R"(<frame><piece image="window.png" places="whole" content="0,0,1e9,10"/></frame>)",
       "outside the picture"},
      {R"(<frame><piece image="window.png" places="whole" content="-5,0,10,10"/></frame>)", "starts outside"},
      {R"(<frame><piece image="window.png" places="whole" content="0,0,0,10"/></frame>)", "empty"},
      {R"(<frame><piece image="huge.png" places="top"/></frame>)", "larger than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    auto frame = read(c.document);
    ASSERT_FALSE(frame);
    EXPECT_NE(frame.error().message().find(c.named), std::string::npos) << frame.error().message();
    EXPECT_EQ(frame.error().message().find('\n'), std::string::npos);
  }
}

TEST_F(FrameReaderTest, TheListHoldsUsableFramesInPriorityOrder) {
  resources.write("low.frame", R"(<frame priority="10"><piece image="edge.png" places="top"/></frame>)");
  resources.write("high.frame", R"(<frame priority="20"><piece image="edge.png" places="top"/></frame>)");
  resources.write("none.frame", R"(<frame priority="30"/>)");
  resources.write("also-low.frame", R"(<frame priority="10"><piece image="edge.png" places="top"/></frame>)");
  KLFrameList list;
  ASSERT_EQ(list.numberOfFrames(), 3u);
  EXPECT_EQ(list.frameAtIndex(0)->identifier(), "high");
  EXPECT_EQ(list.frameAtIndex(1)->identifier(), "also-low");
  EXPECT_EQ(list.frameAtIndex(2)->identifier(), "low");
  EXPECT_FALSE(list.frameAtIndex(3));
  ASSERT_EQ(list.problems().size(), 1u);
  EXPECT_NE(list.problems()[0].find("none.frame"), std::string::npos);
  EXPECT_TRUE(resources.loggedSomething("none.frame"));
}

}  // namespace
