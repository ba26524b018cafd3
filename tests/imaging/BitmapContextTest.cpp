// The bitmap context: buffer geometry, images made from it, the raw bitmap file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "Classes/imaging/KLBitmapContext.h"
#include "Classes/imaging/KLRawBitmapFile.h"
#include "Platform/base/Files.h"
#include "Platform/base/ParallelBands.h"
#include "Platform/gfx/CurrentContext.h"
#include "tests/support/TestSupport.h"

namespace {

// Copies height × bytesPerRow bytes, so the padding at the end of each row is compared along with
// the pixels.
std::vector<uint8_t> allBytes(const KLBitmapContext& c) {
  return std::vector<uint8_t>(c.data(), c.data() + c.height() * c.bytesPerRow());
}

// Fills every byte, padding included, from a generator seeded with seed, so the same seed gives
// the same bytes in every test.
void randomizeAll(KLBitmapContext& c, uint32_t seed) {
  std::mt19937 rng(seed);
  for (size_t i = 0; i < c.height() * c.bytesPerRow(); ++i) c.data()[i] = uint8_t(rng());
}

TEST(BitmapContext, GeometryRoundsSizesUpAndRowsTo16Bytes) {
  struct Case {
    gfx::Size size;
    int depth;
    size_t width, height, bytesPerRow;
  };
  // Worked cases: 5×3 at depth 32 needs 20 bytes a row, rounded up to 32; 10.2×0.1 rounds up to
  // 11×1, 44 bytes, rounded to 48; 17 gray pixels need 17 bytes, rounded to 32; a negative width
  // gives 0 columns and 0 bytes per row while the height 2 stays.
  const Case cases[] = {
      {{5, 3}, 32, 5, 3, 32},  {{4, 1}, 32, 4, 1, 16},         {{5, 3}, 8, 5, 3, 16}, {{16, 2}, 8, 16, 2, 16},
      {{17, 2}, 8, 17, 2, 32}, {{10.2f, 0.1f}, 32, 11, 1, 48}, {{0, 0}, 32, 0, 0, 0}, {{-4, 2}, 8, 0, 2, 0},
  };
  for (const Case& c : cases) {
    KLBitmapContext context(c.size, c.depth);
    EXPECT_EQ(context.width(), c.width);
    EXPECT_EQ(context.height(), c.height);
    EXPECT_EQ(context.bytesPerRow(), c.bytesPerRow);
    EXPECT_EQ(context.depth(), c.depth);
    EXPECT_EQ(context.size(), (gfx::Size{float(c.width), float(c.height)}));
    // A new context's buffer starts all zero, padding included.
    for (uint8_t b : allBytes(context)) ASSERT_EQ(b, 0);
  }
}

TEST(BitmapContext, ResizeKeepsContentsOnlyAtTheSameSize) {
  KLBitmapContext context({6, 4}, 8);
  randomizeAll(context, 1);
  const auto before = allBytes(context);
  // Resizing to the same size leaves the bytes as they were; the resize to 6×5 below gives a
  // zeroed buffer and keeps depth 8.
  context.resizeTo({6, 4});
  EXPECT_EQ(allBytes(context), before);
  context.resizeTo({6, 5});
  EXPECT_EQ(context.height(), 5u);
  EXPECT_EQ(context.depth(), 8);
  for (uint8_t b : allBytes(context)) ASSERT_EQ(b, 0);
}

TEST(BitmapContext, CopiesAreDeepAndImagesKeepTheirPixels) {
  KLBitmapContext context({7, 3}, 32);
  randomizeAll(context, 2);
  const auto before = allBytes(context);

  // The copy must have the same stride and bytes but a buffer of its own.
  auto copy = context.copy();
  EXPECT_EQ(copy->bytesPerRow(), context.bytesPerRow());
  EXPECT_EQ(allBytes(*copy), before);
  EXPECT_NE(copy->data(), context.data());

  gfx::ImageRef image = context.copyImage();
  // Zeroing the context after copyImage must leave the image's bytes as they were, so the image
  // does not read the context's buffer.
  std::memset(context.data(), 0, context.height() * context.bytesPerRow());
  ASSERT_EQ(image->width(), 7);
  ASSERT_EQ(image->stride(), context.bytesPerRow());
  EXPECT_EQ(image->orientation(), gfx::Orientation::Up);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), image->data()));

  // detachImage hands the context's own buffer to the image, the context then reports itself
  // detached, and the image still holds the bytes after the context is destroyed.
  const uint8_t* buffer = copy->data();
  gfx::ImageRef detached = copy->detachImage();
  EXPECT_EQ(detached->data(), buffer);  // handed over, not copied
  EXPECT_TRUE(copy->isDetached());
  copy.reset();  // the image keeps the buffer
  EXPECT_TRUE(std::equal(before.begin(), before.end(), detached->data()));
}

TEST(BitmapContext, ADetachedContextTakesANewBufferOnResize) {
  // Each size, the original one included, must give the context a fresh zeroed buffer after
  // detaching.
  for (gfx::Size size : {gfx::Size{7, 3}, gfx::Size{5, 9}}) {  // the same size too gets a new buffer
    KLBitmapContext context({7, 3}, 32);
    randomizeAll(context, 3);
    const auto before = allBytes(context);
    gfx::ImageRef picture = context.detachImage();
    context.resizeTo(size);
    ASSERT_FALSE(context.isDetached());
    EXPECT_EQ(context.width(), size_t(size.width));
    EXPECT_EQ(context.height(), size_t(size.height));
    EXPECT_NE(context.data(), picture->data());
    const auto after = allBytes(context);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](uint8_t byte) { return byte == 0; }));
    context.context().setFillColor(gfx::Color::rgb(1, 1, 1));
    // Drawing into the resized context must leave the detached picture's bytes unchanged.
    context.context().fillRect({0, 0, 2, 2});  // drawing reaches the new buffer, not the picture's
    EXPECT_TRUE(std::equal(before.begin(), before.end(), picture->data()));
  }
}

TEST(BitmapContext, DrawingUsesABottomLeftOriginUntilFlipped) {
  KLBitmapContext context({4, 4}, 32);
  context.context().setFillColor(gfx::Color::rgb(1, 0, 0));
  context.context().fillRect({0, 0, 1, 1});
  // The bytes are alpha first, then red, green and blue: opaque red.
  const uint8_t red[4] = {255, 255, 0, 0};
  // Unflipped, the rect at y 0 lands in the last of the 4 rows, so y grows upward.
  EXPECT_EQ(std::memcmp(context.data() + 3 * context.bytesPerRow(), red, 4), 0);  // bottom row

  KLBitmapContext flipped({4, 4}, 32);
  flipped.flip();
  // lockFocus makes this context the current one until unlockFocus clears it back to null; once
  // flipped, the rect at y 0 lands in the first row.
  gfx::Context& focused = flipped.lockFocus();
  EXPECT_EQ(gfx::currentContext(), &focused);
  gfx::currentContext()->setFillColor(gfx::Color::rgb(1, 0, 0));
  gfx::currentContext()->fillRect({0, 0, 1, 1});
  flipped.unlockFocus();
  EXPECT_EQ(gfx::currentContext(), nullptr);
  EXPECT_EQ(std::memcmp(flipped.data(), red, 4), 0);  // top row
}

TEST(BitmapContext, GrayscaleCopyUsesLuminance) {
  KLBitmapContext colour({3, 1}, 32);
  // Three alpha-first pixels: opaque red, opaque green, and an opaque gray of 77 whose luminance
  // must stay 77.
  const uint8_t pixels[12] = {255, 255, 0, 0, 255, 0, 255, 0, 255, 77, 77, 77};
  std::memcpy(colour.data(), pixels, sizeof pixels);
  auto gray = KLBitmapContext::bitmapContextWithGrayscaleContext(colour);
  ASSERT_EQ(gray->depth(), 8);
  ASSERT_EQ(gray->width(), 3u);
  // Red weighs 0.30: 0.30 × 255 = 76.5, and the result may differ by up to 2.
  EXPECT_NEAR(gray->data()[0], 0.30 * 255, 2);
  EXPECT_NEAR(gray->data()[1], 0.59 * 255, 2);
  EXPECT_EQ(gray->data()[2], 77);
}

// The gray copy is made in bands from the pixels, without drawing: it must be what drawing the
// picture into a blank gray context makes, translucent pixels included, on every band count.
TEST(BitmapContext, GrayscaleCopyIsTheDrawnPictureOnAnyThreadCount) {
  // One pixel, one column of 700 rows, one row of 613 and a 257×301 block, so bands meet single
  // rows and uneven heights.
  for (const gfx::Size size : {gfx::Size{1, 1}, gfx::Size{1, 700}, gfx::Size{613, 1}, gfx::Size{257, 301}}) {
    KLBitmapContext colour(size, 32);
    std::mt19937 rng(41);
    for (size_t y = 0; y < colour.height(); ++y)
      for (size_t x = 0; x < colour.width(); ++x) {
        uint8_t* p = colour.data() + y * colour.bytesPerRow() + 4 * x;
        // About a third of the pixels are opaque; colour bytes are drawn from 0 up to alpha.
        p[0] = rng() % 3 == 0 ? 255 : uint8_t(rng());  // premultiplied: no colour byte above alpha
        for (int c = 1; c < 4; ++c) p[c] = uint8_t(rng() % (p[0] + 1u));
      }
    KLBitmapContext drawn(size, 8);
    // The reference is the colour picture drawn once into a blank 8-bit context.
    drawn.context().drawImage(gfx::Rect(0, 0, size.width, size.height), *colour.copyImage());
    // The grayscale copy must match the drawn bytes with one thread and with three.
    for (const size_t threads : {size_t{1}, size_t{3}}) {
      base::ScopedThreadCount scoped(threads);
      const auto gray = KLBitmapContext::bitmapContextWithGrayscaleContext(colour);
      EXPECT_EQ(allBytes(*gray), allBytes(drawn)) << size.width << "x" << size.height << ", " << threads;
    }
  }
}

TEST(RawBitmapFile, SaveAndLoadReproduceEveryByteIncludingPadding) {
  klt::TempDir dir;
  for (const int depth : {32, 8}) {
    KLBitmapContext context({13, 5}, depth);
    // Padding is randomized as well, so the comparison below shows that the file carries it.
    randomizeAll(context, 3);  // padding bytes too
    const std::string path = dir.file("picture" + std::to_string(depth) + ".rbmp");
    auto saved = context.save(path);
    ASSERT_TRUE(saved) << saved.error().message();

    auto bytes = base::files::read(path);
    ASSERT_TRUE(bytes);
    // 16 header bytes and then 5 rows at the context's stride: 13 × 4 = 52, padded to 64 bytes at
    // depth 32, and 16 bytes at depth 8.
    ASSERT_EQ(bytes->size(), 16 + 5 * context.bytesPerRow());
    // Width 13 and height 5 as little-endian 32-bit values; byte 8 starts the stride and byte 12
    // holds the bytes per pixel.
    const uint8_t header[8] = {13, 0, 0, 0, 5, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes->data(), header, 8), 0);
    EXPECT_EQ((*bytes)[8], context.bytesPerRow());
    EXPECT_EQ((*bytes)[12], depth / 8);

    auto read = KLBitmapContext::bitmapContextWithPath(path);
    ASSERT_TRUE(read) << read.error().message();
    std::unique_ptr<KLBitmapContext> loaded = read.releaseValue();
    EXPECT_EQ(loaded->width(), 13u);
    EXPECT_EQ(loaded->height(), 5u);
    EXPECT_EQ(loaded->bytesPerRow(), context.bytesPerRow());
    EXPECT_EQ(loaded->depth(), depth);
    EXPECT_EQ(allBytes(*loaded), allBytes(context));
  }
}

// Builds a file from any header: four little-endian 32-bit fields (width, height, stride, bytes
// per pixel), then bodyBytes bytes following the pattern i × 7 + 1.
std::vector<uint8_t> rbmp(uint32_t width, uint32_t height, uint32_t stride, uint32_t bpp, size_t bodyBytes) {
  std::vector<uint8_t> file(16 + bodyBytes);
  for (size_t i = 0; i < bodyBytes; ++i) file[16 + i] = uint8_t(i * 7 + 1);
  const uint32_t fields[4] = {width, height, stride, bpp};
  for (int f = 0; f < 4; ++f)
    for (int b = 0; b < 4; ++b) file[4 * f + b] = uint8_t(fields[f] >> (8 * b));
  return file;
}

TEST(RawBitmapFile, RefusesDamagedOrImpossibleFiles) {
  klt::TempDir dir;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Truncated rows: 3 rows at stride 8 need 24 bytes and get 23; rows missing claims 100000 rows
  // of 400000 bytes with no body; the overflow case claims 0x10000 × 0x40000 = 2^34 bytes.
  const Case cases[] = {
      {"empty", {}},
      {"short header", {1, 0, 0, 0, 1, 0, 0}},
      {"3 bytes per pixel", rbmp(2, 2, 8, 3, 16)},
      {"no columns", rbmp(0, 0x7fffffff, 0, 4, 0)},
      {"no rows", rbmp(5, 0, 20, 4, 0)},
      {"0 bytes per pixel", rbmp(2, 2, 8, 0, 16)},
      {"stride shorter than a row", rbmp(3, 2, 8, 4, 16)},
      {"truncated rows", rbmp(2, 3, 8, 4, 23)},
      {"rows missing", rbmp(100000, 100000, 400000, 4, 0)},
      {"width beyond int", rbmp(0x80000000u, 1, 0xFFFFFFFFu, 1, 0)},
      {"stride beyond int", rbmp(1, 1, 0x80000000u, 1, 16)},
      {"product overflows 32 bits", rbmp(0x10000, 0x10000, 0x40000, 4, 64)},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("bad.rbmp");
    ASSERT_TRUE(base::files::writeAtomically(path, c.bytes));
    auto loaded = KLBitmapContext::bitmapContextWithPath(path);
    ASSERT_FALSE(loaded) << c.what;
    EXPECT_FALSE(loaded.error().message().empty()) << c.what;
    // The bytes must also be refused when decoded straight from memory.
    EXPECT_FALSE(DecodeRawBitmap(c.bytes)) << c.what;
  }
  // A missing file must fail with a message naming it, and a folder path must fail too.
  auto missing = KLBitmapContext::bitmapContextWithPath(dir.file("missing.rbmp"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("missing.rbmp"), std::string::npos);
  EXPECT_FALSE(KLBitmapContext::bitmapContextWithPath(dir.path()));  // a folder
}

TEST(RawBitmapFile, AcceptsForeignStridesAndTrailingBytes) {
  // stride 5 for a 3-pixel gray row: kept row by row in a stride the drawing layer takes
  auto file = rbmp(3, 2, 5, 1, 10 + 4);
  auto bitmap = DecodeRawBitmap(file);
  ASSERT_TRUE(bitmap);
  // The decoded stride is a multiple of 4, while each row's first 5 bytes come from the file: row
  // 0 from offset 16, row 1 from 16 + 5 = 21.
  EXPECT_EQ(bitmap->bytesPerRow % 4, 0u);
  EXPECT_EQ(std::memcmp(bitmap->pixels.get(), file.data() + 16, 5), 0);
  EXPECT_EQ(std::memcmp(bitmap->pixels.get() + bitmap->bytesPerRow, file.data() + 21, 5), 0);

  klt::TempDir dir;
  ASSERT_TRUE(base::files::writeAtomically(dir.file("odd.rbmp"), file));
  auto read = KLBitmapContext::bitmapContextWithPath(dir.file("odd.rbmp"));
  ASSERT_TRUE(read) << read.error().message();
  std::unique_ptr<KLBitmapContext> context = read.releaseValue();
  EXPECT_EQ(context->width(), 3u);
  EXPECT_EQ(std::memcmp(context->data() + context->bytesPerRow(), file.data() + 21, 5), 0);
}

TEST(RawBitmapFile, SaveReportsFailure) {
  klt::TempDir dir;
  ASSERT_TRUE(base::files::writeAtomically(dir.file("plain"), std::string("x")));
  KLBitmapContext context({2, 2}, 32);
  // The path runs through a regular file, so the save must fail and give a message.
  auto saved = context.save(dir.file("plain") + "/inside.rbmp");
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().message().empty());
}

}  // namespace
