// Presets: reading files into descriptions, turning them into fresh operations, refusing files that
// break a rule, the list's order; and every preset and frame the application ships, loaded and
// rendered.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// --- What each shipped look must do, beyond changing the picture.

struct Rgb {
  double r, g, b;
};

Rgb rgbAt(const KLBitmapContext& picture, size_t x, size_t y) {
  const kle::Argb p = kle::pixelAt(picture, x, y);
  return {double(p.r), double(p.g), double(p.b)};
}

// The mean colour of the rectangle [x0, x1) x [y0, y1) (rows from the top).
Rgb meanOf(const KLBitmapContext& picture, size_t x0, size_t y0, size_t x1, size_t y1) {
  Rgb sum{0, 0, 0};
  for (size_t y = y0; y < y1; ++y)
    for (size_t x = x0; x < x1; ++x) {
      const Rgb c = rgbAt(picture, x, y);
      sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
    }
  const double n = double((x1 - x0) * (y1 - y0));
  return {sum.r / n, sum.g / n, sum.b / n};
}
Rgb meanOf(const KLBitmapContext& picture) {
  return meanOf(picture, 0, 0, picture.width(), picture.height());
}

double luma(Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

// Hue in degrees (0 red, 120 green, 240 blue).
double hueOf(Rgb c) {
  const double hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b}), d = hi - lo;
  if (d <= 0) return 0;
  double h = hi == c.r   ? std::fmod((c.g - c.b) / d, 6)
             : hi == c.g ? (c.b - c.r) / d + 2
                         : (c.r - c.g) / d + 4;
  h *= 60;
  return h < 0 ? h + 360 : h;
}

// How far from gray: the largest channel difference.
double chroma(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }

// The spread of the luma of every pixel: the picture's contrast.
double lumaSpread(const KLBitmapContext& picture) {
  double sum = 0, squares = 0;
  const double n = double(picture.width() * picture.height());
  for (size_t y = 0; y < picture.height(); ++y)
    for (size_t x = 0; x < picture.width(); ++x) {
      const double v = luma(rgbAt(picture, x, y));
      sum += v, squares += v * v;
    }
  return std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
}

std::string describe(Rgb c) {
  return "(" + std::to_string(int(c.r)) + ", " + std::to_string(int(c.g)) + ", " + std::to_string(int(c.b)) +
         ")";
}

class ShippedLooksTest : public ShippedPresetsTest {
 protected:
  void SetUp() override {
    ShippedPresetsTest::SetUp();
    sample_ = samplePhoto();
    ASSERT_TRUE(sample_);
  }
  // The look `id` applied to picture at scale.
  std::unique_ptr<KLBitmapContext> look(const std::string& id, const KLBitmapContext& picture,
                                        float scale = 1) {
    for (size_t i = 0; i < list_.numberOfPresets(); ++i)
      if (list_.presetAtIndex(i)->identifier() == id) {
        auto result = picture.copy();
        list_.presetAtIndex(i)->applyTo(*result, scale);
        return result;
      }
    ADD_FAILURE() << "no preset " << id;
    return picture.copy();
  }
  static std::unique_ptr<KLBitmapContext> flat(uint8_t r, uint8_t g, uint8_t b, size_t w = 160,
                                               size_t h = 120) {
    return kle::flatPicture(w, h, {255, r, g, b});
  }
  KLPresetList list_;
  std::unique_ptr<KLBitmapContext> sample_;
};

TEST_F(ShippedLooksTest, BlackAndWhiteLooksAreGrayAndToningLooksKeepTheirHue) {
  for (const char* id : {"BlackAndWhite", "Noir"}) {
    SCOPED_TRACE(id);
    auto picture = look(id, *sample_);
    double worst = 0;
    for (size_t y = 0; y < picture->height(); y += 3)
      for (size_t x = 0; x < picture->width(); x += 3) worst = std::max(worst, chroma(rgbAt(*picture, x, y)));
    EXPECT_LE(worst, 2);
  }
  // Sepia: the tones of the photo become browns (hue 20 to 45 degrees, clearly coloured).
  auto sepia = look("Sepia", *sample_);
  for (const auto& [x, y] : {std::pair<size_t, size_t>{60, 60}, {240, 150}, {400, 250}, {100, 250}}) {
    const Rgb c = meanOf(*sepia, x, y, x + 8, y + 8);
    SCOPED_TRACE(describe(c));
    if (luma(c) < 30 || luma(c) > 235) continue;  // too dark or light to carry a hue
    EXPECT_GE(hueOf(c), 20);
    EXPECT_LE(hueOf(c), 45);
    EXPECT_GE(chroma(c), 12);
  }
}

TEST_F(ShippedLooksTest, WarmAndCoolShiftTheBalanceButABlueSkyStaysBlue) {
  const Rgb gray = meanOf(*look("Warm", *flat(128, 128, 128)));
  EXPECT_GT(gray.r - gray.b, 25) << describe(gray);
  const Rgb cool = meanOf(*look("Cool", *flat(128, 128, 128)));
  EXPECT_GT(cool.b - cool.r, 25) << describe(cool);
  // Skies: a clear blue, a pale one and a deep one keep a blue hue (not pink or lavender) under Warm.
  for (const Rgb sky : {Rgb{110, 160, 220}, Rgb{170, 200, 235}, Rgb{40, 90, 170}, Rgb{200, 210, 235}}) {
    const Rgb warm = meanOf(*look("Warm", *flat(uint8_t(sky.r), uint8_t(sky.g), uint8_t(sky.b))));
    SCOPED_TRACE(describe(sky) + " became " + describe(warm));
    EXPECT_GE(hueOf(warm), 195);
    EXPECT_LE(hueOf(warm), 245);
    EXPECT_GT(warm.r - warm.b, sky.r - sky.b);  // warmer all the same
  }
}

TEST_F(ShippedLooksTest, VintagesLightLeaksGlowFromTheTopLeftAndBottomRightCorners) {
  auto picture = look("Vintage", *flat(128, 128, 128, 400, 300));
  const Rgb centre = meanOf(*picture, 190, 140, 210, 160);
  const Rgb topLeft = meanOf(*picture, 0, 0, 20, 20), bottomRight = meanOf(*picture, 380, 280, 400, 300);
  const Rgb topRight = meanOf(*picture, 380, 0, 400, 20), bottomLeft = meanOf(*picture, 0, 280, 20, 300);
  SCOPED_TRACE("centre " + describe(centre) + ", top left " + describe(topLeft) + ", bottom right " +
               describe(bottomRight) + ", top right " + describe(topRight) + ", bottom left " +
               describe(bottomLeft));
  const auto warmth = [](Rgb c) { return c.r - c.b; };
  EXPECT_GT(warmth(topLeft), warmth(centre) + 30);
  EXPECT_GT(warmth(bottomRight), warmth(centre) + 20);
  EXPECT_LT(warmth(topRight), warmth(topLeft) - 20);
  EXPECT_LT(warmth(bottomLeft), warmth(bottomRight) - 10);
}

TEST_F(ShippedLooksTest, SoftAndDrawnLooksShowTheirCharacter) {
  const double before = lumaSpread(*sample_), brightness = luma(meanOf(*sample_));
  // Dreamy: brighter and softer, with a clear haze even at a thumbnail's size.
  auto dreamy = look("Dreamy", *sample_);
  EXPECT_GT(luma(meanOf(*dreamy)), brightness + 15);
  EXPECT_LT(lumaSpread(*dreamy), before * 0.8);
  // Sketch: a pencil drawing on paper: nearly without colour, mostly light, with dark lines.
  auto sketch = look("Sketch", *sample_);
  EXPECT_LE(chroma(meanOf(*sketch)), 12) << describe(meanOf(*sketch));
  EXPECT_GT(luma(meanOf(*sketch)), 150);
  size_t dark = 0;
  for (size_t y = 0; y < sketch->height(); ++y)
    for (size_t x = 0; x < sketch->width(); ++x) dark += luma(rgbAt(*sketch, x, y)) < 100;
  EXPECT_GT(dark, sketch->width() * sketch->height() / 200);
  // Ghost: washed towards white.
  EXPECT_GT(luma(meanOf(*look("Ghost", *flat(100, 100, 100)))), 130);
}

// A 2560-pixel photo previewed at 480 (scale 0.1875): the canvas weave still shows, repeating.
TEST_F(ShippedLooksTest, CanvasWeaveShowsInThePreview) {
  auto picture = look("Canvas", *flat(128, 128, 128, 240, 160), 0.1875f);
  EXPECT_GT(lumaSpread(*picture), 8);
  // The weave repeats: a pixel matches the one a tile further on more closely than its neighbours do.
  double sameTile = 0, neighbour = 0;
  for (size_t y = 20; y < 120; ++y)
    for (size_t x = 20; x < 120; ++x) {
      const double v = luma(rgbAt(*picture, x, y));
      sameTile += std::abs(v - luma(rgbAt(*picture, x + 18, y)));
      neighbour += std::abs(v - luma(rgbAt(*picture, x + 4, y + 4)));
    }
  EXPECT_LT(sameTile * 2, neighbour);
}

TEST_F(ShippedLooksTest, PopArtFloodsEachQuarterWithItsOwnColour) {
  auto picture = look("PopArt", *sample_);
  const size_t w = picture->width() / 2, h = picture->height() / 2;
  const Rgb quarters[4] = {meanOf(*picture, 0, 0, w, h), meanOf(*picture, w, 0, 2 * w, h),
                           meanOf(*picture, w, h, 2 * w, 2 * h), meanOf(*picture, 0, h, w, 2 * h)};
  // Top left pink-red, top right cyan-blue, bottom right yellow, bottom left green.
  const std::pair<double, double> hues[4] = {{300, 360 + 20}, {180, 230}, {40, 70}, {90, 160}};
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE(describe(quarters[q]));
    double hue = hueOf(quarters[q]);
    if (hue < hues[q].first - 1e-9 && hue + 360 <= hues[q].second) hue += 360;
    EXPECT_GE(hue, hues[q].first) << q;
    EXPECT_LE(hue, hues[q].second) << q;
  }
}

// The border of every framing look, at each corner: the pieces in their places, the colours as drawn.
TEST_F(ShippedLooksTest, FramingLooksShowTheirBorderAtEveryCorner) {
  struct Case {
    const char* id;
    Rgb corner;
    double tolerance;
  } cases[] = {
      {"WhiteBorder", {255, 255, 255}, 0}, {"Noir", {17, 17, 17}, 0},
      {"Matted", {0x1d, 0x1d, 0x1f}, 2},   {"Film", {20, 20, 20}, 20},
      {"Instant", {244, 241, 234}, 16},  // the card shades from the top left to the bottom right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto picture = look(c.id, *sample_, 0.5f);
    const size_t w = picture->width(), h = picture->height();
    for (const auto& [x, y] : {std::pair<size_t, size_t>{1, 1}, {w - 2, 1}, {w - 2, h - 2}, {1, h - 2}}) {
      const Rgb seen = rgbAt(*picture, x, y);
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + ": " + describe(seen));
      EXPECT_NEAR(seen.r, c.corner.r, c.tolerance);
      EXPECT_NEAR(seen.g, c.corner.g, c.tolerance);
      EXPECT_NEAR(seen.b, c.corner.b, c.tolerance);
    }
  }
  // The gallery mat: its bevel runs along the photo's edges only; beside the photo's corners, in the
  // corner pieces, the mat is plain. Rows and columns 3 pixels outside the photo (inside the bevel).
  {
    auto matted = look("Matted", *sample_, 1);
    const size_t b = 150, w = sample_->width(), h = sample_->height(), W = matted->width(),
                 H = matted->height();
    ASSERT_EQ(W, w + 2 * b);
    const Rgb mat{0xf5, 0xf2, 0xea};
    const auto near = [](Rgb a, Rgb c) {
      return std::abs(a.r - c.r) <= 2 && std::abs(a.g - c.g) <= 2 && std::abs(a.b - c.b) <= 2;
    };
    for (size_t t = 20; t < b - 6; t += 3) {
      SCOPED_TRACE(t);
      EXPECT_TRUE(near(rgbAt(*matted, t, b - 3), mat)) << describe(rgbAt(*matted, t, b - 3));  // top left
      EXPECT_TRUE(near(rgbAt(*matted, W - 1 - t, b - 3), mat)) << describe(rgbAt(*matted, W - 1 - t, b - 3));
      EXPECT_TRUE(near(rgbAt(*matted, t, H - b + 2), mat)) << describe(rgbAt(*matted, t, H - b + 2));
      EXPECT_TRUE(near(rgbAt(*matted, b - 3, t), mat)) << describe(rgbAt(*matted, b - 3, t));
      EXPECT_TRUE(near(rgbAt(*matted, W - b + 2, H - 1 - t), mat))
          << describe(rgbAt(*matted, W - b + 2, H - 1 - t));
    }
    // Along the photo the bevel is there: shaded above and left, lit below and right.
    EXPECT_TRUE(near(rgbAt(*matted, b + w / 2, b - 3), {0xd6, 0xcf, 0xbf}));
    EXPECT_TRUE(near(rgbAt(*matted, b - 3, b + h / 2), {0xd6, 0xcf, 0xbf}));
    EXPECT_TRUE(near(rgbAt(*matted, b + w / 2, H - b + 2), {0xfd, 0xfb, 0xf6}));
    EXPECT_TRUE(near(rgbAt(*matted, W - b + 2, b + h / 2), {0xfd, 0xfb, 0xf6}));
  }
  // The gilded frame is lit from the top left: its top-left corner is lighter than its bottom-right.
  auto classic = look("ClassicFrame", *sample_, 0.5f);
  const Rgb lit = rgbAt(*classic, 2, 2),
            shaded = rgbAt(*classic, classic->width() - 3, classic->height() - 3);
  EXPECT_GT(luma(lit), luma(shaded) + 10) << describe(lit) << " " << describe(shaded);
  EXPECT_GT(lit.r, lit.b + 30) << describe(lit);  // gold, not gray
  // The instant print's card is wider below the photo than above it.
  auto instant = look("Instant", *sample_, 0.5f);
  const size_t middle = instant->width() / 2;
  size_t above = 0, below = 0;
  while (above < instant->height() && luma(rgbAt(*instant, middle, above)) > 200) ++above;
  while (below < instant->height() && luma(rgbAt(*instant, middle, instant->height() - 1 - below)) > 200)
    ++below;
  EXPECT_GT(below, above * 2) << above << " above, " << below << " below";
}

// A 12-megapixel photo keeps at least 90 % of its pixels in a whole-image frame, either way up: the
// frame's window is large enough that the photo is not shrunk below that.
TEST_F(ShippedPresetsTest, WholeImageFramesKeepATwelveMegapixelPhotosResolution) {
  KLFrameList list;
  size_t whole = 0;
  for (size_t i = 0; i < list.numberOfFrames(); ++i) {
    auto frame = list.frameAtIndex(i);
    if (!frame->isWholeImage()) continue;
    ++whole;
    SCOPED_TRACE(frame->identifier());
    const gfx::Rect& window = frame->contentFrame();
    for (const auto& [w, h] : {std::pair{4000.0, 3000.0}, {3000.0, 4000.0}}) {
      // The photo just covers the window: it is drawn at f times its size.
      const double f = std::max(window.width / w, window.height / h);
      EXPECT_GE(std::min(f, 1.0) * std::min(f, 1.0), 0.9) << w << " x " << h << ": " << f;
    }
  }
  EXPECT_GE(whole, 2u);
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
