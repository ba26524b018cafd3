// Presets: reading files into descriptions, turning them into fresh operations, refusing files that
// break a rule, the list's order; and every preset and frame the application ships, loaded and
// rendered.

#include <gtest/gtest.h>

#include <filesystem>

#include "Classes/editing/KLAdjustmentOperations.h"
#include "Classes/editing/KLCompositingOperations.h"
#include "Classes/editing/KLFrame.h"
#include "Classes/editing/KLGeometricOperations.h"
#include "Classes/editing/KLPreset.h"
#include "Classes/imaging/KLGraphics.h"
#include "Platform/base/Localized.h"
#include "Platform/base/Resources.h"
#include "tests/editing/EditingFixtures.h"
#include "tests/editing/ResourceFixtures.h"

namespace {

class PresetReaderTest : public ::testing::Test {
 protected:
  base::ErrorOr<std::shared_ptr<KLPreset>> read(const std::string& operations,
                                                const std::string& presetAttributes = "") {
    return KLPresetReader::parseDocument(
        "<preset name=\"PresetTest\"" + presetAttributes + ">" + operations + "</preset>", "test");
  }
  kle::ScopedResources resources;
};

TEST_F(PresetReaderTest, OperationsComeOutInFileOrderWithTheirValues) {
  auto preset = read(R"(<operation name="saturation" amount="0"/><operation name="border" color="#ff8000"/>)",
                     R"( priority="12" thumbnail="absent.png")");
  ASSERT_TRUE(preset) << preset.error().message();
  EXPECT_EQ((*preset)->priority(), 12u);
  EXPECT_EQ((*preset)->identifier(), "test");
  EXPECT_FALSE((*preset)->thumbnailImage());
  auto operations = (*preset)->operations();
  ASSERT_EQ(operations.size(), 2u);
  auto* saturation = dynamic_cast<KLSaturationOperation*>(operations[0].get());
  auto* border = dynamic_cast<KLBorderOperation*>(operations[1].get());
  ASSERT_TRUE(saturation && border);
  EXPECT_EQ(saturation->amount(), 0);
  EXPECT_EQ(border->color(), gfx::Color::rgb(1, float(0x80) / 255, 0));

  // Asked again: new objects with the same parameters.
  auto again = (*preset)->operations();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_NE(again[0].get(), operations[0].get());
  EXPECT_NE(again[1].get(), operations[1].get());
  EXPECT_TRUE(dynamic_cast<KLSaturationOperation*>(again[0].get()));
}

TEST_F(PresetReaderTest, EveryKindTakesItsAttributes) {
  resources.writePng("tex.png", *kle::flatPicture(8, 8, {255, 1, 2, 3}));
  resources.write("f.frame", R"(<frame><piece image="tex.png" places="top"/></frame>)");
  auto preset = read(R"(
    <operation name="contrast" amount="1.5"/>
    <operation name="softfocus" amount="12"/>
    <operation name="composite" color="#000000" image="tex.png" mode="fill" blendMode="overlay" opacity="0.25"/>
    <operation name="composite" image="tex.png"/>
    <operation name="tint" hue="4.5"/>
    <operation name="square"/>
    <operation name="frame" frame="f"/>
    <operation name="ghost"/>
    <operation name="vignette"/>
    <operation name="scale" amount="0.5"/>
    <operation name="exposure" amount="-20"/>
    <operation name="sketch" amount="3"/>)");
  ASSERT_TRUE(preset) << preset.error().message();
  auto ops = (*preset)->operations();
  ASSERT_EQ(ops.size(), 12u);
  EXPECT_EQ(dynamic_cast<KLContrastOperation&>(*ops[0]).amount(), 1.5f);
  EXPECT_EQ(dynamic_cast<KLSoftFocusOperation&>(*ops[1]).amount(), 12);
  auto& composite = dynamic_cast<KLCompositeOperation&>(*ops[2]);
  EXPECT_EQ(composite.color(), gfx::Color::black());
  EXPECT_TRUE(composite.image());
  EXPECT_EQ(composite.compositeMode(), KLCompositeMode::Fill);
  EXPECT_EQ(composite.blendMode(), gfx::BlendMode::Overlay);
  EXPECT_EQ(composite.opacity(), 0.25f);
  auto& plain = dynamic_cast<KLCompositeOperation&>(*ops[3]);
  EXPECT_FALSE(plain.color());
  EXPECT_EQ(plain.compositeMode(), KLCompositeMode::Tile);
  EXPECT_EQ(plain.blendMode(), gfx::BlendMode::Normal);
  EXPECT_EQ(plain.opacity(), 0);  // an absent number reads as 0
  EXPECT_EQ(dynamic_cast<KLTintOperation&>(*ops[4]).hue(), 4.5f);
  EXPECT_TRUE(dynamic_cast<KLSquareOperation*>(ops[5].get()));
  EXPECT_TRUE(dynamic_cast<KLFrameOperation&>(*ops[6]).frame());
  EXPECT_TRUE(dynamic_cast<KLGhostOperation*>(ops[7].get()));
  EXPECT_TRUE(dynamic_cast<KLVignetteOperation*>(ops[8].get()));
  EXPECT_EQ(dynamic_cast<KLScaleOperation&>(*ops[9]).amount(), 0.5f);
  EXPECT_EQ(dynamic_cast<KLExposureOperation&>(*ops[10]).amount(), -20);
  EXPECT_EQ(dynamic_cast<KLSketchOperation&>(*ops[11]).amount(), 3);
}

TEST_F(PresetReaderTest, TileGroupsBecomeGroupsAndAbsentGroupsEmptyOnes) {
  auto preset = read(R"(<operation name="tile">
      <operation group="topLeft" name="saturation" amount="0"/>
      <operation group="topLeft" name="contrast" amount="2"/>
    </operation>)");
  ASSERT_TRUE(preset) << preset.error().message();
  auto ops = (*preset)->operations();
  ASSERT_EQ(ops.size(), 1u);
  auto& tile = dynamic_cast<KLTileOperation&>(*ops[0]);
  const auto members = [&](KLTileOperation::Quarter q) {
    return dynamic_cast<const KLGroupOperation&>(*tile.operation(q)).operations().size();
  };
  EXPECT_EQ(members(KLTileOperation::TopLeft), 2u);
  EXPECT_EQ(members(KLTileOperation::TopRight), 0u);
  EXPECT_EQ(members(KLTileOperation::BottomRight), 0u);
  EXPECT_EQ(members(KLTileOperation::BottomLeft), 0u);
  EXPECT_TRUE(dynamic_cast<const KLContrastOperation*>(
      dynamic_cast<const KLGroupOperation&>(*tile.topLeftOperation()).operations()[1].get()));
}

// Each group lands in the quarter it names: four colours, read back at the quarters' places.
TEST_F(PresetReaderTest, EachTileGroupPaintsTheQuarterItNames) {
  auto preset = read(R"(<operation name="tile">
      <operation group="bottomLeft" name="composite" color="#ffffff" opacity="1"/>
      <operation group="topRight" name="composite" color="#00ff00" opacity="1"/>
      <operation group="bottomRight" name="composite" color="#0000ff" opacity="1"/>
      <operation group="topLeft" name="composite" color="#ff0000" opacity="1"/>
    </operation>)");
  ASSERT_TRUE(preset) << preset.error().message();
  auto picture = kle::uniquePicture(10, 8);
  (*preset)->applyTo(*picture, 1);
  ASSERT_EQ(picture->size(), (gfx::Size{20, 16}));
  // Rows from the top: the top quarters are rows 0..7.
  EXPECT_EQ(kle::pixelAt(*picture, 2, 2), (kle::Argb{255, 255, 0, 0}));
  EXPECT_EQ(kle::pixelAt(*picture, 12, 2), (kle::Argb{255, 0, 255, 0}));
  EXPECT_EQ(kle::pixelAt(*picture, 12, 12), (kle::Argb{255, 0, 0, 255}));
  EXPECT_EQ(kle::pixelAt(*picture, 2, 12), (kle::Argb{255, 255, 255, 255}));
}

TEST_F(PresetReaderTest, UnknownKindsAndNestedOperationsWithoutAGroupAreLoggedAndLeftOut) {
  auto preset = read(R"(<operation name="blur" amount="3"/>
    <operation name="tile">
      <operation name="contrast" amount="2"><operation group="x" name="ghost"/></operation>
      <operation group="topRight" name="saturation" amount="0"/>
    </operation>
    <operation name="ghost"/>)");
  ASSERT_TRUE(preset) << preset.error().message();
  EXPECT_TRUE(resources.loggedSomething("nested without a group"));
  resources.logged.clear();
  auto ops = (*preset)->operations();
  EXPECT_EQ(resources.logged, (std::vector<std::string>{"unhandled operation: blur"}));
  ASSERT_EQ(ops.size(), 2u);
  auto& tile = dynamic_cast<KLTileOperation&>(*ops[0]);
  EXPECT_EQ(dynamic_cast<const KLGroupOperation&>(*tile.topLeftOperation()).operations().size(), 0u);
  EXPECT_EQ(dynamic_cast<const KLGroupOperation&>(*tile.topRightOperation()).operations().size(), 1u);
  EXPECT_TRUE(dynamic_cast<KLGhostOperation*>(ops[1].get()));
}

TEST_F(PresetReaderTest, RefusesNumbersAndFilesItCannotUseWithASentenceSayingWhy) {
  resources.writePng("tiny.png", *kle::flatPicture(1, 1, {255, 1, 2, 3}));
  resources.writePng("narrow.png", *kle::flatPicture(64, 7, {255, 1, 2, 3}));
  std::string many;
  for (int i = 0; i < 65; ++i) many += R"(<operation name="ghost"/>)";
  std::string deep;
  for (int i = 0; i < 20; ++i) deep += R"(<operation group="topLeft" name="tile">)";
  for (int i = 0; i < 20; ++i) deep += "</operation>";
  struct Case {
    std::string operations;
    const char* named;
  } cases[] = {
      {R"(<operation name="saturation" amount="nan"/>)", "saturation operation's amount"},
      {R"(<operation name="saturation" amount="inf"/>)", "saturation operation's amount"},
      {R"(<operation name="saturation" amount="1e30"/>)", "saturation operation's amount"},
      {R"(<operation name="saturation" amount="-1"/>)", "saturation operation's amount"},
      {R"(<operation name="contrast" amount="2x"/>)", "contrast operation's amount"},
      {R"(<operation name="softfocus" amount="1e9"/>)", "softfocus"},
      {R"(<operation name="scale" amount="1e6"/>)", "scale operation's amount"},
      {R"(<operation name="scale" amount="0"/>)", "scale operation's amount"},
      {R"(<operation name="tint" hue="nan"/>)", "hue"},
      {R"(<operation name="tint" hue="-0.5"/>)", "hue"},
      {R"(<operation name="sketch" amount="10.5"/>)", "sketch"},
      {R"(<operation name="exposure" amount="-1e9"/>)", "exposure"},
      {R"(<operation name="composite" color="#000000" opacity="2"/>)", "opacity"},
      {R"(<operation name="composite" color="red"/>)", "not #rrggbb"},
      {R"(<operation name="composite" image="tiny.png"/>)", "tiny.png is smaller than 8 x 8"},
      {R"(<operation name="composite" image="narrow.png" mode="tile"/>)", "narrow.png is smaller than 8 x 8"},
      {R"(<operation name="border"/>)", "no colour"},
      {R"(<operation name="border" color="#12345g"/>)", "not #rrggbb"},
      {R"(<operation name="border" color="#1234567"/>)", "not #rrggbb"},
      {R"(<operation name="frame"/>)", "names no frame"},
      {R"(<operation name="tile"><operation group="topLeft" name="scale" amount="0.5"/><operation group="topLeft" name="tint" hue="9"/></operation>)",
       "hue"},
      {R"(<operation name="scale" amount="4"/><operation name="scale" amount="4"/>)", "far larger"},
      {R"(<operation name="tile"/><operation name="tile"/><operation name="tile"/>)", "far larger"},
      {R"(<operation name="tile"><operation group="bottomLeft" name="scale" amount="4"/><operation group="bottomLeft" name="scale" amount="4"/></operation>)",
       "far larger"},
      {many, "more than 64"},
      {deep, "test.preset, line"},
      {"<operation", "test.preset, line"},
      {"<preset/>", "not its only one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operations.substr(0, 120));
    auto preset = read(c.operations);
    ASSERT_FALSE(preset);
    EXPECT_NE(preset.error().message().find(c.named), std::string::npos) << preset.error().message();
    EXPECT_EQ(preset.error().message().find("test.preset"), 0u) << preset.error().message();
  }
  for (const char* document :
       {"", "<other/>", "<operation name=\"ghost\"/>", "<x><preset/></x>", "<preset"}) {
    SCOPED_TRACE(document);
    EXPECT_FALSE(KLPresetReader::parseDocument(document, "test"));
  }
  EXPECT_FALSE(read(R"(<operation name="ghost"/>)", R"( priority="nan")"));
  EXPECT_FALSE(read(R"(<operation name="ghost"/>)", R"( priority="-3")"));
}

// A picture or frame that cannot be had costs its own operation only, with one line in the log: the
// rest of the preset loads and applies.
TEST_F(PresetReaderTest, AMissingPictureOrFrameLeavesItsOperationEmptyAndThePresetLoads) {
  resources.writePng("edge.png", *kle::flatPicture(8, 8, {255, 9, 9, 9}));
  resources.write("bare.frame", R"(<frame><piece image="gone.png" places="top,bottom"/>
      <piece image="gone-too.png" places="whole" content="0,0,10,10"/></frame>)");
  struct Case {
    const char* operation;
    const char* logged;
  } cases[] = {
      {R"(<operation name="composite" image="absent.png" mode="fill" opacity="1"/>)", "absent.png"},
      {R"(<operation name="composite" image="absent.png" opacity="1"/>)", "absent.png"},
      {R"(<operation name="frame" frame="nope"/>)", "'nope'"},
      {R"(<operation name="frame" frame="../x"/>)", "'../x'"},
      {R"(<operation name="frame" frame="bare"/>)", "gone.png"},
      {R"(<operation name="tile"><operation group="topLeft" name="composite" image="absent.png" opacity="1"/></operation>)",
       "absent.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    resources.logged.clear();
    auto preset = read(std::string(R"(<operation name="saturation" amount="0"/>)") + c.operation);
    ASSERT_TRUE(preset) << preset.error().message();
    EXPECT_TRUE(resources.loggedSomething(c.logged)) << ::testing::PrintToString(resources.logged);
    // The operation is there and draws nothing of what is missing: the picture only turns gray.
    auto ops = (*preset)->operations();
    ASSERT_EQ(ops.size(), 2u);
    auto picture = kle::flatPicture(30, 20, {255, 200, 100, 50});
    auto gray = picture->copy();
    ops[0]->apply(*gray, 1);
    (*preset)->applyTo(*picture, 1);
    auto sized = ops[1]->applyToSize({30, 20});
    if (!dynamic_cast<KLTileOperation*>(ops[1].get())) {
      EXPECT_TRUE(kle::samePixels(*picture, *gray));
      EXPECT_EQ(sized, (gfx::Size{30, 20}));
    }
  }
  // The frame itself still loads: its missing pictures leave the places empty.
  auto bare = KLFrame::frameWithName("bare");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->isWholeImage());
  EXPECT_FALSE(bare->hasPieces());
}

// The shipped looks with their overlay and frame pictures deleted: every preset is still listed.
TEST_F(PresetReaderTest, ShippedPresetsLoadWithoutTheirPictures) {
  namespace fs = std::filesystem;
  const fs::path shipped = klt::binaryDir() + "/Resources";
  const fs::path here = fs::path(resources.path("x")).parent_path();
  fs::copy(shipped, here, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  size_t before = KLPresetList().numberOfPresets();
  for (const char* picture : {"presets/lightleak.png", "presets/canvas.png", "frames/filmstrip.png",
                              "frames/classic-top.png", "frames/instant.png"}) {
    SCOPED_TRACE(picture);
    ASSERT_TRUE(fs::remove(here / picture));
  }
  resources.logged.clear();
  KLPresetList list;
  EXPECT_EQ(list.problems(), std::vector<std::string>());
  EXPECT_EQ(list.numberOfPresets(), before);
  EXPECT_TRUE(resources.loggedSomething("lightleak.png"));
  EXPECT_TRUE(resources.loggedSomething("filmstrip.png"));
  for (size_t i = 0; i < list.numberOfPresets(); ++i) {
    auto picture = kle::uniquePicture(64, 48);
    list.presetAtIndex(i)->applyTo(*picture, 0.25f);
    EXPECT_GE(picture->width(), 1u);
  }
}

TEST_F(PresetReaderTest, TheListHoldsUsablePresetsLargestPriorityFirst) {
  resources.write("ten.preset", R"(<preset priority="10"><operation name="ghost"/></preset>)");
  resources.write("twenty.preset", R"(<preset priority="20"><operation name="ghost"/></preset>)");
  resources.write("none.preset", R"(<preset><operation name="ghost"/></preset>)");
  resources.write("broken.preset",
                  R"(<preset priority="99"><operation name="scale" amount="1e6"/></preset>)");
  KLPresetList list;
  ASSERT_EQ(list.numberOfPresets(), 3u);
  EXPECT_EQ(list.presetAtIndex(0)->identifier(), "twenty");
  EXPECT_EQ(list.presetAtIndex(1)->identifier(), "ten");
  EXPECT_EQ(list.presetAtIndex(2)->identifier(), "none");
  EXPECT_FALSE(list.presetAtIndex(3));
  ASSERT_EQ(list.problems().size(), 1u);
  EXPECT_NE(list.problems()[0].find("broken.preset"), std::string::npos);
}

// --- What the application ships: the build's resource folder, with the images rendered at build time.

class ShippedPresetsTest : public ::testing::Test {
 protected:
  void SetUp() override { base::reloadLocalizedStrings(); }
  void TearDown() override { base::reloadLocalizedStrings(); }
  klt::ScopedEnv resources{"KLMOBILE_RESOURCES", (klt::binaryDir() + "/Resources").c_str()};
};

bool differs(const KLBitmapContext& a, const KLBitmapContext& b) { return !kle::samePixels(a, b); }

std::unique_ptr<KLBitmapContext> samplePhoto() {
  auto path = base::resources::pathFor("Sample", "jpg");
  if (!path) return nullptr;
  auto image = gfx::decodeImageFile(*path);
  return image ? CreateContextWithImage(**image) : nullptr;
}

TEST_F(ShippedPresetsTest, EveryPresetLoadsAndRendersWhatItsSizeSays) {
  KLPresetList list;
  EXPECT_EQ(list.problems(), std::vector<std::string>());
  ASSERT_GE(list.numberOfPresets(), 12u);
  auto sample = samplePhoto();
  ASSERT_TRUE(sample) << "Sample.jpg is missing from " << base::resources::directory();
  for (size_t i = 0; i < list.numberOfPresets(); ++i) {
    const KLPreset& preset = *list.presetAtIndex(i);
    SCOPED_TRACE(preset.identifier());
    EXPECT_EQ(preset.identifier().find(' '), std::string::npos);
    // Names are keys of the "Localized" table: a key without its entry would show as itself.
    EXPECT_NE(preset.name().rfind("Preset", 0), 0u) << preset.name();
    EXPECT_TRUE(preset.thumbnailImage()) << preset.thumbnailName();
    auto operations = preset.operations();
    EXPECT_FALSE(operations.empty());
    // As the preview shows it (a 2560-pixel photo at 480) and on tiny pictures.
    gfx::Size expected = {2560, 1600};
    for (const auto& op : operations) expected = op->applyToSize(expected);
    auto picture = sample->copy();
    preset.applyTo(*picture, 0.1875f);
    EXPECT_TRUE(differs(*picture, *sample));
    EXPECT_NEAR(picture->width(), expected.width * 0.1875f, 2);
    EXPECT_NEAR(picture->height(), expected.height * 0.1875f, 2);
    for (const auto& [side, scale] : {std::pair{1, 1.0f}, {3, 0.01f}, {2, 1.0f}}) {
      auto tiny = kle::uniquePicture(side, side + 1);
      preset.applyTo(*tiny, scale);
      EXPECT_GE(tiny->width(), 1u);
    }
  }
}

TEST_F(ShippedPresetsTest, FramesComeInBothKindsAndEachDrawsOnThePhoto) {
  KLFrameList list;
  EXPECT_EQ(list.problems(), std::vector<std::string>());
  size_t ninePiece = 0, whole = 0;
  auto sample = samplePhoto();
  ASSERT_TRUE(sample);
  for (size_t i = 0; i < list.numberOfFrames(); ++i) {
    auto frame = list.frameAtIndex(i);
    SCOPED_TRACE(frame->identifier());
    EXPECT_NE(frame->name().rfind("Frame", 0), 0u) << frame->name();
    EXPECT_TRUE(frame->thumbnailImage());
    if (frame->isWholeImage()) {
      ++whole;
    } else {
      ++ninePiece;
      for (int place = 0; place < KLFrame::PlaceCount; ++place)
        EXPECT_TRUE(frame->piece(KLFrame::Place(place)));
    }
    KLFrameOperation op(frame);
    auto picture = sample->copy();
    op.apply(*picture, 0.1875f);
    const gfx::Size full = op.applyToSize({2560, 1600});
    EXPECT_NEAR(picture->width(), full.width * 0.1875f, 2);  // each band rounded up
    EXPECT_NEAR(picture->height(), full.height * 0.1875f, 2);
    // Opaque everywhere: nothing of the frame or the photo lets the background through.
    for (size_t y = 0; y < picture->height(); y += 7)
      for (size_t x = 0; x < picture->width(); x += 7)
        ASSERT_EQ(kle::pixelAt(*picture, x, y).a, 255) << x << "," << y;
  }
  EXPECT_GE(ninePiece, 2u);
  EXPECT_GE(whole, 2u);
}

}  // namespace
