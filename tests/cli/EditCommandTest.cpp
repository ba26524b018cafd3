// klmobile edit, run as a user would: small generated pictures in, the written file read back.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <span>

#include "Classes/imaging/KLRawBitmapFile.h"
#include "Platform/base/Files.h"
#include "Platform/gfx/Codecs.h"
#include "tests/editing/EditingFixtures.h"
#include "tests/support/ListeningProcess.h"
#include "tests/support/TestSupport.h"

namespace {

using kle::Argb;

constexpr const char* kRealPhoto = "/usr/share/backgrounds/mate/nature/Wood.jpg";  // 2560 x 1920

struct EditRun {
  int status = -1;
  std::string out;
  std::string err;
};

Argb pixelOf(const gfx::Image& image, int x, int y) {
  const uint8_t* p = image.row(y) + size_t(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

bool near(Argb a, Argb b, int tolerance) {
  return std::abs(a.a - b.a) <= tolerance && std::abs(a.r - b.r) <= tolerance &&
         std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Neighbours differ by at least 4 in red or green, so a picture moved by one pixel cannot pass for
// the original within a tolerance of 1 (for pictures up to 64 x 51).
Argb patternPixel(size_t x, size_t y) {
  return {255, uint8_t(4 * x), uint8_t(5 * y), uint8_t(((x + y) * 7) & 255)};
}

std::unique_ptr<KLBitmapContext> patternPicture(size_t width, size_t height) {
  return kle::makePicture(width, height, patternPixel);
}

// Pixels that JPEG cannot compress well.
std::unique_ptr<KLBitmapContext> noisePicture(size_t width, size_t height) {
  return kle::makePicture(width, height, [](size_t x, size_t y) {
    uint32_t h = uint32_t(x * 73856093u) ^ uint32_t(y * 19349663u);
    h = (h ^ (h >> 13)) * 0x5bd1e995u;
    return Argb{255, uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16)};
  });
}

std::string describe(Argb p) {
  return "(" + std::to_string(p.a) + "," + std::to_string(p.r) + "," + std::to_string(p.g) + "," +
         std::to_string(p.b) + ")";
}

// The build's resources, where the frames' and textures' pictures are rendered.
std::string builtResources() { return "KLMOBILE_RESOURCES='" + klt::binaryDir() + "/Resources'"; }

class EditCommandTest : public ::testing::Test {
 protected:
  EditRun edit(const std::string& args) {
    const std::string errors = dir_.file("stderr");
    EditRun run;
    run.status = klt::runCommand("cd '" + dir_.path() + "' && XDG_CONFIG_HOME=config XDG_DATA_HOME=data " +
                                     "XDG_CACHE_HOME=cache " + builtResources() + " '" + klt::binaryDir() +
                                     "/klmobile' edit " + args + " 2>'" + errors + "'",
                                 &run.out);
    run.err = klt::readTextFile(errors);
    return run;
  }

  std::string path(const std::string& name) const { return dir_.file(name); }

  void writePng(const std::string& name, const KLBitmapContext& picture) {
    auto bytes = gfx::encodePng(*picture.copyImage());
    ASSERT_TRUE(bytes && base::files::writeAtomically(path(name), *bytes));
  }

  void writeJpeg(const std::string& name, const gfx::Image& image) {
    auto bytes = gfx::encodeJpeg(image, 0.95f);
    ASSERT_TRUE(bytes && base::files::writeAtomically(path(name), *bytes));
  }

  gfx::ImageRef read(const std::string& name) {
    auto decoded = gfx::decodeImageFile(path(name));
    EXPECT_TRUE(decoded) << name << ": " << decoded.error().message();
    return decoded.valueOr(nullptr);
  }

  // The names in the folder, apart from the files the runner itself writes.
  std::set<std::string> folderContents() const {
    std::set<std::string> names;
    if (DIR* d = opendir(dir_.path().c_str())) {
      while (dirent* entry = readdir(d))
        if (std::string name = entry->d_name; name != "." && name != ".." && name != "stderr")
          names.insert(name);
      closedir(d);
    }
    return names;
  }

  klt::TempDir dir_;
};

// --- Geometry: every output pixel is a known input pixel.

struct GeometryCase {
  const char* ops;
  int width, height;
  // The input pixel that output pixel (x, y) shows, for a 64 x 48 input.
  std::function<std::pair<int, int>(int x, int y)> source;
};

TEST_F(EditCommandTest, GeometricOperationsMoveEveryPixelWhereTheyShould) {
  writePng("in.png", *patternPicture(64, 48));
  const GeometryCase cases[] = {
      {"", 64, 48, [](int x, int y) { return std::pair(x, y); }},
      {"--op flip=h", 64, 48, [](int x, int y) { return std::pair(63 - x, y); }},
      {"--op flip=v", 64, 48, [](int x, int y) { return std::pair(x, 47 - y); }},
      {"--op flip=hv", 64, 48, [](int x, int y) { return std::pair(63 - x, 47 - y); }},
      {"--op crop=10,5,20,15", 20, 15, [](int x, int y) { return std::pair(10 + x, 5 + y); }},
      {"--op square", 48, 48, [](int x, int y) { return std::pair(8 + x, y); }},
      // A quarter turn counter-clockwise: the right column becomes the top row.
      {"--op rotate=1.5707963267948966", 48, 64, [](int x, int y) { return std::pair(63 - y, x); }},
      {"--op rotate=3.141592653589793", 64, 48, [](int x, int y) { return std::pair(63 - x, 47 - y); }},
      // Operations apply in the order given.
      {"--op crop=0,0,32,48 --op flip=h", 32, 48, [](int x, int y) { return std::pair(31 - x, y); }},
      {"--op flip=h --op crop=0,0,32,48", 32, 48, [](int x, int y) { return std::pair(63 - x, y); }},
      {"--op square --op rotate=-1.5707963267948966 --op crop=0,0,10,48", 10, 48,
       [](int x, int y) { return std::pair(8 + y, 47 - x); }},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.ops);
    EditRun run = edit(std::string("in.png -o out.png ") + c.ops);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "out.png: " + std::to_string(c.width) + " x " + std::to_string(c.height) + "\n");
    gfx::ImageRef out = read("out.png");
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), c.width);
    ASSERT_EQ(out->height(), c.height);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        auto [sx, sy] = c.source(x, y);
        const Argb expected = patternPixel(size_t(sx), size_t(sy)), actual = pixelOf(*out, x, y);
        if (!near(actual, expected, 1) && wrong++ < 3)
          ADD_FAILURE() << "(" << x << "," << y << ") is " << describe(actual) << ", expected "
                        << describe(expected);
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(EditCommandTest, ScaleRoundsTheNewSizeUp) {
  writePng("in.png", *kle::flatPicture(101, 101, {255, 200, 100, 50}));
  EditRun run = edit("in.png -o out.png --op scale=0.5");
  ASSERT_EQ(run.status, 0) << run.err;
  gfx::ImageRef out = read("out.png");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), (gfx::Size{51, 51}));
  EXPECT_TRUE(near(pixelOf(*out, 25, 25), {255, 200, 100, 50}, 1)) << describe(pixelOf(*out, 25, 25));
}

// --- Adjustments: columns of known colours through each operation.

struct ToneCase {
  const char* ops;
  std::vector<Argb> expected;  // one per input column
};

TEST_F(EditCommandTest, AdjustmentsMapColoursAsTheirCurvesSay) {
  const std::vector<Argb> columns = {{255, 0, 0, 0},       {255, 64, 64, 64},    {255, 128, 128, 128},
                                     {255, 192, 192, 192}, {255, 255, 255, 255}, {255, 200, 40, 90}};
  writePng("in.png", *kle::makePicture(columns.size(), 4, [&](size_t x, size_t) { return columns[x]; }));
  auto gray = [](uint8_t v) { return Argb{255, v, v, v}; };
  const ToneCase cases[] = {
      {"--op exposure=64", {gray(0), gray(108), gray(191), gray(235), gray(255), {}}},
      {"--op exposure=-64", {gray(0), gray(19), gray(64), gray(148), gray(255), {}}},
      {"--op saturation=1", columns},
      {"--op contrast=1", columns},
      {"--op contrast=0", {gray(128), gray(128), gray(128), gray(128), gray(128), gray(128)}},
      {"--op softfocus=1", columns},
      // Tint keeps black black and white white whatever the hue.
      {"--op tint=2", {gray(0), {}, {}, {}, gray(255), {}}},
  };
  for (const ToneCase& c : cases) {
    SCOPED_TRACE(c.ops);
    EditRun run = edit(std::string("in.png -o out.png ") + c.ops);
    ASSERT_EQ(run.status, 0) << run.err;
    gfx::ImageRef out = read("out.png");
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), (gfx::Size{float(columns.size()), 4}));
    for (size_t x = 0; x < columns.size(); ++x)
      if (c.expected[x].a != 0) {
        EXPECT_EQ(describe(pixelOf(*out, int(x), 2)), describe(c.expected[x])) << "column " << x;
      }
  }
}

TEST_F(EditCommandTest, BlackAndWhiteLeavesOnlyGrays) {
  writePng("in.png", *kle::uniquePicture(40, 30));
  ASSERT_EQ(edit("in.png -o out.png --op bw").status, 0);
  gfx::ImageRef out = read("out.png");
  ASSERT_TRUE(out);
  int colourful = 0;
  for (int y = 0; y < out->height(); ++y)
    for (int x = 0; x < out->width(); ++x) {
      const Argb p = pixelOf(*out, x, y);
      colourful += p.r != p.g || p.g != p.b;
    }
  EXPECT_EQ(colourful, 0);
}

// --- Input: orientation and the real thing.

TEST_F(EditCommandTest, AJpegTaggedWithAnExifOrientationIsSavedUpright) {
  // Stored 40 x 20, quadrants red, green (top) and blue, white (bottom), tagged "turn a quarter
  // clockwise" (EXIF 6). Upright it is 20 x 40 with the stored top-left quadrant at the top right.
  const Argb red{255, 255, 0, 0}, green{255, 0, 255, 0}, blue{255, 0, 0, 255}, white{255, 255, 255, 255};
  auto stored = kle::makePicture(
      40, 20, [&](size_t x, size_t y) { return y < 10 ? (x < 20 ? red : green) : (x < 20 ? blue : white); });
  writeJpeg("tagged.jpg", *stored->copyImage()->withOrientation(gfx::orientationFromExif(6)));

  for (const char* output : {"upright.png", "upright.jpg"}) {
    SCOPED_TRACE(output);
    EditRun run = edit(std::string("tagged.jpg -o ") + output);
    ASSERT_EQ(run.status, 0) << run.err;
    gfx::ImageRef out = read(output);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->orientation(), gfx::Orientation::Up);
    ASSERT_EQ(out->size(), (gfx::Size{20, 40}));
    EXPECT_TRUE(near(pixelOf(*out, 15, 10), red, 24)) << describe(pixelOf(*out, 15, 10));
    EXPECT_TRUE(near(pixelOf(*out, 15, 30), green, 24)) << describe(pixelOf(*out, 15, 30));
    EXPECT_TRUE(near(pixelOf(*out, 5, 10), blue, 24)) << describe(pixelOf(*out, 5, 10));
    EXPECT_TRUE(near(pixelOf(*out, 5, 30), white, 24)) << describe(pixelOf(*out, 5, 30));
  }
}

TEST_F(EditCommandTest, EachOutputFormatFollowsTheExtensionInAnyCase) {
  if (!base::files::exists(kRealPhoto))
    GTEST_SKIP() << kRealPhoto << " is missing (package mate-backgrounds)";
  // A real photograph (a quarter of it each way, decoded once, so that seven edits stay quick) through
  // a crop and soft focus, written in every format; the lossless ones must agree exactly, the JPEGs
  // closely.
  gfx::DecodeOptions quarter;
  quarter.minimumLongestSide = 640;
  auto photo = gfx::decodeImageFile(kRealPhoto, quarter);
  ASSERT_TRUE(photo) << photo.error().message();
  ASSERT_EQ((*photo)->size(), (gfx::Size{640, 480}));
  auto photoPng = gfx::encodePng(**photo);
  ASSERT_TRUE(photoPng && base::files::writeAtomically(path("photo.png"), *photoPng));
  const std::string ops = std::string(" --op crop=150,100,300,225 --op softfocus=40");
  for (const char* name : {"a.png", "b.PNG", "c.rbmp", "d.Rbmp", "e.jpg", "f.JPEG", "g.jpeg"}) {
    EditRun run = edit(std::string("photo.png -o ") + name + ops);
    ASSERT_EQ(run.status, 0) << name << ": " << run.err;
  }
  gfx::ImageRef png = read("a.png");
  ASSERT_TRUE(png);
  ASSERT_EQ(png->size(), (gfx::Size{300, 225}));
  auto png2 = base::files::read(path("b.PNG"));
  ASSERT_TRUE(png2);
  EXPECT_EQ(gfx::detectImageFileType(*png2), gfx::ImageFileType::Png);

  for (const char* name : {"c.rbmp", "d.Rbmp"}) {
    auto raw = ReadRawBitmapFile(path(name));
    ASSERT_TRUE(raw) << name << ": " << raw.error().message();
    ASSERT_EQ(raw->width, 300u);
    ASSERT_EQ(raw->height, 225u);
    ASSERT_EQ(raw->bytesPerPixel, 4u);
    int different = 0;
    for (uint32_t y = 0; y < raw->height; ++y)
      different += std::memcmp(raw->buffer().row(y), png->row(int(y)), 300 * 4) != 0;
    EXPECT_EQ(different, 0) << name;
  }

  for (const char* name : {"e.jpg", "f.JPEG", "g.jpeg"}) {
    auto bytes = base::files::read(path(name));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(gfx::detectImageFileType(*bytes), gfx::ImageFileType::Jpeg) << name;
    gfx::ImageRef jpeg = read(name);
    ASSERT_TRUE(jpeg);
    ASSERT_EQ(jpeg->size(), png->size());
    for (auto [x, y] : {std::pair(10, 10), std::pair(150, 112), std::pair(290, 215)})
      EXPECT_TRUE(near(pixelOf(*jpeg, x, y), pixelOf(*png, x, y), 12))
          << name << " at " << x << "," << y << ": " << describe(pixelOf(*jpeg, x, y)) << " vs "
          << describe(pixelOf(*png, x, y));
  }
}

TEST_F(EditCommandTest, QualityChangesOnlyHowHardTheJpegIsCompressed) {
  writePng("in.png", *noisePicture(200, 150));
  ASSERT_EQ(edit("in.png -o default.jpg").status, 0);
  ASSERT_EQ(edit("in.png -o high.jpg --quality 0.9").status, 0);
  ASSERT_EQ(edit("in.png -o low.jpg --quality=0.1").status, 0);
  auto standard = base::files::read(path("default.jpg")), high = base::files::read(path("high.jpg")),
       low = base::files::read(path("low.jpg"));
  ASSERT_TRUE(standard && high && low);
  EXPECT_EQ(*standard, *high);  // the default is 0.9
  EXPECT_LT(low->size() * 2, high->size());
}

// --- Refusals: usage errors name what is wrong; failures leave OUT as it was.

TEST_F(EditCommandTest, BadArgumentsAreUsageErrorsThatNameThemAndWriteNothing) {
  writePng("in.png", *kle::uniquePicture(64, 48));
  ASSERT_TRUE(base::files::writeAtomically(path("out.png"), std::string("the old picture")));
  const std::set<std::string> before = folderContents();
  struct Case {
    const char* args;
    const char* named;  // must appear in the message
  } cases[] = {
      {"in.png -o out.png --op blur=3", "unknown operation 'blur'"},
      {"in.png -o out.png --op exposure=65", "exposure=65"},
      {"in.png -o out.png --op exposure=-64.5", "exposure=-64.5"},
      {"in.png -o out.png --op exposure", "exposure needs a value"},
      {"in.png -o out.png --op exposure=", "exposure="},
      {"in.png -o out.png --op exposure=1e", "exposure=1e"},
      {"in.png -o out.png --op saturation=2.5", "saturation=2.5"},
      {"in.png -o out.png --op contrast=-1", "contrast=-1"},
      {"in.png -o out.png --op softfocus=0.5", "softfocus=0.5"},
      {"in.png -o out.png --op softfocus=255", "softfocus=255"},
      {"in.png -o out.png --op tint=6.5", "tint=6.5"},
      {"in.png -o out.png --op sketch=8", "sketch=8"},
      {"in.png -o out.png --op sketch=-1", "sketch=-1"},
      {"in.png -o out.png --op bw=1", "bw takes no value"},
      {"in.png -o out.png --op square=2", "square takes no value"},
      {"in.png -o out.png --op rotate=nan", "rotate=nan"},
      {"in.png -o out.png --op rotate=inf", "rotate=inf"},
      {"in.png -o out.png --op flip=x", "flip=x"},
      {"in.png -o out.png --op crop=1,2,3", "crop=1,2,3"},
      {"in.png -o out.png --op crop=0,0,0,5", "crop=0,0,0,5"},
      {"in.png -o out.png --op crop=0,0,5,5,x", "crop=0,0,5,5,x"},
      {"in.png -o out.png --op scale=0", "scale=0"},
      {"in.png -o out.png --op scale=-1", "scale=-1"},
      {"in.png -o out.png --op scale=17", "scale=17"},
      {"in.png -o out.png --op exposure=10 --op flip=hh", "flip=hh"},
      // Checked against the picture once it is read.
      {"in.png -o out.png --op crop=64,0,10,10", "outside the 64 x 48 picture"},
      {"in.png -o out.png --op rotate=0.5 --op crop=-20,-20,10,10", "crop=-20,-20,10,10"},
      {"in.png -o out.png --op scale=16 --op scale=16 --op scale=16", "too large"},
      {"in.png -o out.png --quality 1.5", "--quality"},
      {"in.png -o out.png --quality -0.1", "--quality"},
      {"in.png -o out.png --quality high", "--quality"},
      {"in.png -o out.gif", "out.gif"},
      {"in.png -o out", "out"},
      {"in.png -o out.png.bak", "out.png.bak"},
      {"in.png", "-o OUT"},
      {"in.png -o", "-o needs a value"},
      {"-o out.png", "IN is required"},
      {"in.png other.png -o out.png", "unexpected argument 'other.png'"},
      {"in.png -o out.png --frobnicate", "--frobnicate"},
      {"in.png -o out.png --preset Nonesuch", "--preset Nonesuch: no preset 'Nonesuch'"},
      {"in.png -o out.png --preset ../presets/Film", "no preset '../presets/Film'"},
      {"in.png -o out.png --frame nonesuch", "--frame nonesuch: no frame 'nonesuch'"},
      {"in.png -o out.png --frame classic --frame gallery", "--frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EditRun run = edit(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(klt::readTextFile(path("out.png")), "the old picture");
    EXPECT_EQ(folderContents(), before);
  }
}

TEST_F(EditCommandTest, UnreadableInputsAndUnwritableOutputsFailAndLeaveOutAsItWas) {
  // A real JPEG cut short, a PNG cut short, a text file, a missing file.
  writeJpeg("whole.jpg", *kle::uniquePicture(300, 200)->copyImage());
  auto whole = base::files::read(path("whole.jpg"));
  ASSERT_TRUE(whole);
  ASSERT_TRUE(base::files::writeAtomically(path("cut.jpg"), std::span(whole->data(), whole->size() / 2)));
  writePng("whole.png", *kle::uniquePicture(300, 200));
  auto png = base::files::read(path("whole.png"));
  ASSERT_TRUE(png);
  ASSERT_TRUE(base::files::writeAtomically(path("cut.png"), std::span(png->data(), png->size() / 2)));
  ASSERT_TRUE(base::files::writeAtomically(path("notes.jpg"), std::string("not a picture at all")));
  ASSERT_TRUE(base::files::writeAtomically(path("out.jpg"), std::string("the old picture")));
  ASSERT_TRUE(base::files::createDirectories(path("folder.png")));
  const std::set<std::string> before = folderContents();

  struct Case {
    const char* args;
    const char* named;
  } cases[] = {
      {"cut.jpg -o out.jpg --op softfocus=3", "cut.jpg is damaged or truncated"},
      {"cut.png -o out.jpg", "cut.png is damaged or truncated"},
      {"notes.jpg -o out.jpg", "notes.jpg is neither a JPEG nor a PNG"},
      {"missing.jpg -o out.jpg", "cannot read missing.jpg"},
      {"folder.png -o out.jpg", "folder.png"},
      // The output cannot replace a folder: nothing half-written is left behind.
      {"whole.png -o folder.png", "cannot write folder.png"},
      // A folder that is not there is not made up.
      {"whole.png -o no-such-folder/out.png",
       "cannot write no-such-folder/out.png: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EditRun run = edit(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(klt::readTextFile(path("out.jpg")), "the old picture");
    EXPECT_EQ(folderContents(), before);
  }
  // And the whole files go through.
  EXPECT_EQ(edit("whole.jpg -o out.jpg").status, 0);
  EXPECT_EQ(edit("whole.png -o out.jpg").status, 0);
}

TEST_F(EditCommandTest, HelpListsEveryOperation) {
  std::string out;
  ASSERT_EQ(klt::runCommand("'" + klt::binaryDir() + "/klmobile' edit --help", &out), 0);
  for (const char* form : {"exposure=A", "saturation=S", "contrast=A", "softfocus=A", "tint=H", "sketch=A",
                           "bw", "rotate=RADIANS", "flip=h|v|hv", "crop=X,Y,W,H[,STRAIGHTEN]", "square",
                           "scale=F", "--quality Q", "--preset ID", "--frame ID"})
    EXPECT_NE(out.find(form), std::string::npos) << form;
}

// --- Presets and frames, as shipped in the build's resources.

TEST_F(EditCommandTest, PresetsAndFramesAreListedByPriorityOneALine) {
  for (const char* command : {"presets", "frames"}) {
    SCOPED_TRACE(command);
    std::string out;
    ASSERT_EQ(klt::runCommand(builtResources() + " '" + klt::binaryDir() + "/klmobile' " + command, &out), 0);
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(out.substr(start, end - start));
    ASSERT_GE(lines.size(), std::string(command) == "presets" ? 12u : 4u);
    for (const std::string& line : lines) {
      const size_t gap = line.find("  ");
      ASSERT_NE(gap, std::string::npos) << line;
      EXPECT_EQ(line.find(' '), gap) << "the identifier has no spaces: " << line;
      EXPECT_GT(line.size(), gap + 2) << line;
    }
    // The files' priorities, largest first.
    if (std::string(command) == "presets") {
      EXPECT_EQ(lines[0], "BlackAndWhite  Black & White");
      EXPECT_EQ(lines[1], "Vintage  Vintage");
    } else {
      EXPECT_EQ(lines[0], "classic  Gilded");
      EXPECT_EQ(lines.back(), "filmstrip  Film Strip");
    }
  }
}

TEST_F(EditCommandTest, APresetAppliesAfterTheOperationsAndAFrameLast) {
  writePng("in.png", *kle::flatPicture(64, 48, {255, 200, 40, 40}));
  // Black and white after the tint: gray. A tint after black and white would leave a colour.
  ASSERT_EQ(edit("in.png -o bw.png --op tint=2 --preset BlackAndWhite").status, 0);
  gfx::ImageRef bw = read("bw.png");
  ASSERT_TRUE(bw);
  const Argb p = pixelOf(*bw, 32, 24);
  EXPECT_TRUE(p.r == p.g && p.g == p.b) << describe(p);

  // A white border (2 pixels on a 64-pixel side), then the gilded frame around it: the frame's
  // pieces are 160 pixels, so the result grows by 2 x 2 + 2 x 160.
  EditRun framed = edit("in.png -o framed.png --preset WhiteBorder --frame classic");
  ASSERT_EQ(framed.status, 0) << framed.err;
  EXPECT_EQ(framed.out, "framed.png: 388 x 372\n");
  gfx::ImageRef picture = read("framed.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(pixelOf(*picture, 161, 186), (Argb{255, 255, 255, 255}));  // the border inside the frame
  EXPECT_EQ(pixelOf(*picture, 194, 186), (Argb{255, 200, 40, 40}));
  EXPECT_NE(pixelOf(*picture, 80, 186), (Argb{255, 200, 40, 40}));  // the frame

  // A whole-image frame sets the size whatever the photo's.
  EditRun instant = edit("in.png -o instant.jpg --frame instant");
  ASSERT_EQ(instant.status, 0) << instant.err;
  EXPECT_EQ(instant.out, "instant.jpg: 3500 x 4200\n");
}

}  // namespace
