// JPEG and PNG decoding and encoding: round trips, alpha premultiplication, the conversions of
// gray, palette and 16-bit files, EXIF orientation, reduced decoding and refused input.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "Platform/base/Files.h"
#include "Platform/gfx/Codecs.h"
#include "tests/gfx/GfxTestSupport.h"
#include "tests/support/TestSupport.h"

namespace gfx {
namespace {

using klt::argb;

// The kind of a refusal; nullopt when the picture decoded.
std::optional<DecodeError> failureOf(const base::ErrorOr<ImageRef>& decoded) {
  // A decoded picture has no error to read, so it maps to nullopt, and comparing that with any
  // DecodeError then fails the expectation.
  if (decoded) return std::nullopt;
  return decoded.error().code<DecodeError>();
}

// Reads the four bytes of pixel x in row y as one native-order word, so that it can be compared
// with klt::argb values; memcpy sidesteps an unaligned or type-punned load.
uint32_t pixelOf(const Image& image, int x, int y) {
  uint32_t p;
  std::memcpy(&p, image.row(y) + x * 4, 4);
  return p;
}

// A smooth opaque picture, as JPEG is meant for.
ImageRef smoothPicture(int w, int h, Orientation orientation = Orientation::Up) {
  // Rows are packed with no padding: the stride is exactly four bytes per pixel.
  size_t stride = size_t(w) * 4;
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[stride * h]);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = pixels.get() + y * stride + x * 4;
      // Byte 0 holds alpha, left at 255 so the picture is opaque; bytes 1 to 3 hold the colour.
      p[0] = 255;
      p[1] = uint8_t(x * 255 / std::max(1, w - 1));
      p[2] = uint8_t(y * 255 / std::max(1, h - 1));
      // The (x - y) / 4 term keeps neighbouring values close. For 64 × 48 it runs from -11 to 15,
      // so the last byte spans 117 to 143.
      p[3] = uint8_t(128 + (x - y) / 4);
    }
  return Image::create(std::move(pixels), {w, h, stride, PixelFormat::Argb32}, orientation, true);
}

// Uses libpng's simplified writer to build test files in formats encodePng does not produce, such
// as palettes and 16-bit linear light.
std::vector<uint8_t> writePng(png_uint_32 format, int w, int h, const void* pixels,
                              const void* colormap = nullptr, int colormapEntries = 0) {
  png_image png;
  // The simplified API requires a zeroed png_image (its opaque pointer must start null) before the
  // version and other fields are set.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(w);
  png.height = png_uint_32(h);
  png.format = format;
  png.colormap_entries = png_uint_32(colormapEntries);
  png_alloc_size_t size = 0;
  // A null buffer makes libpng report the needed size; the second call writes into a buffer of
  // that size. EXPECT is used instead of ASSERT because ASSERT only works in functions returning
  // void.
  EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, pixels, 0, colormap));
  std::vector<uint8_t> bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&png, bytes.data(), &size, 0, pixels, 0, colormap));
  // The second call stores the size it actually wrote, so the vector is trimmed to that.
  bytes.resize(size);
  return bytes;
}

TEST(Codecs, PngRoundTripIsExactForEveryPremultipliedValue) {
  // Row a, column c holds alpha a with colour min(c, a): every valid premultiplied pair.
  const int n = 256;
  size_t stride = n * 4;
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[stride * n]);
  // Each colour channel is clamped to the row's alpha, so every pixel is a valid premultiplied
  // value. Column c with c ≤ a covers every (colour, alpha) pair in channel 1.
  for (int a = 0; a < n; ++a)
    for (int c = 0; c < n; ++c) {
      uint8_t* p = pixels.get() + a * stride + c * 4;
      p[0] = uint8_t(a);
      p[1] = uint8_t(std::min(c, a));
      p[2] = uint8_t(std::min(255 - c, a));
      p[3] = uint8_t(std::min(c / 2, a));
    }
  auto image = Image::create(std::move(pixels), {n, n, stride, PixelFormat::Argb32});
  auto png = encodePng(*image);
  ASSERT_TRUE(png);
  auto decoded = decodePng(*png);
  ASSERT_TRUE(decoded) << decoded.error().message();
  ASSERT_EQ(decoded.value()->width(), n);
  ASSERT_EQ(decoded.value()->height(), n);
  int mismatches = 0;
  // Counts whole rows that differ. Any loss from un-premultiplying and re-premultiplying would
  // show here.
  for (int y = 0; y < n; ++y) mismatches += std::memcmp(decoded.value()->row(y), image->row(y), stride) != 0;
  EXPECT_EQ(mismatches, 0);
  // Rows with alpha below 255 exist, so the decoder must not report the picture as opaque.
  EXPECT_FALSE(decoded.value()->isOpaque());
}

TEST(Codecs, PngOfOpaqueAndGrayPicturesRoundTrips) {
  // Odd sizes (31 × 17) exercise widths that are not a multiple of any block or word size.
  auto colour = smoothPicture(31, 17);
  auto png = encodePng(*colour);
  ASSERT_TRUE(png);
  auto decoded = decodeImage(*png);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded.value()->isOpaque());
  for (int y = 0; y < 17; ++y) EXPECT_EQ(std::memcmp(decoded.value()->row(y), colour->row(y), 31 * 4), 0);

  const uint8_t levels[6] = {0, 1, 127, 128, 254, 255};
  // Gray8 uses one byte per pixel, so a stride of 3 packs the two rows of three levels.
  auto gray = Image::copy(levels, {3, 2, 3, PixelFormat::Gray8});
  png = encodePng(*gray);
  ASSERT_TRUE(png);
  decoded = decodePng(*png);
  ASSERT_TRUE(decoded);
  // Index i maps to column i % 3 and row i / 3. Each gray level must come back opaque, with all
  // three colour channels equal to it.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(pixelOf(*decoded.value(), i % 3, i / 3), argb(255, levels[i], levels[i], levels[i]));
}

TEST(Codecs, PngAlphaIsPremultipliedInMemory) {
  // Three RGBA pixels: orange at half alpha, a fully transparent pixel that still carries colour,
  // and an opaque pixel.
  const uint8_t rgba[] = {255, 128, 0, 128, 10, 20, 30, 0, 200, 100, 50, 255};
  auto decoded = decodePng(writePng(PNG_FORMAT_RGBA, 3, 1, rgba));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(pixelOf(*decoded.value(), 0, 0), argb(128, 128, 64, 0));  // round(128 × 128 / 255) = 64
  // Zero alpha premultiplies the colour 10, 20, 30 away to all zeros.
  EXPECT_EQ(pixelOf(*decoded.value(), 1, 0), argb(0, 0, 0, 0));
  EXPECT_EQ(pixelOf(*decoded.value(), 2, 0), argb(255, 200, 100, 50));
}

TEST(Codecs, PngGrayPaletteAndSixteenBitFilesAreConverted) {
  const uint8_t gray[] = {0, 77, 255};
  auto g = decodePng(writePng(PNG_FORMAT_GRAY, 3, 1, gray));
  ASSERT_TRUE(g);
  EXPECT_EQ(pixelOf(*g.value(), 1, 0), argb(255, 77, 77, 77));

  const uint8_t palette[] = {0, 0, 255, 255, 255, 0, 0, 128};  // RGBA entries: opaque blue, half red
  const uint8_t indexes[] = {0, 1, 1, 0};
  // Indexes are one byte each, choosing entry 0 or 1 of the two-entry RGBA palette.
  auto p = decodePng(writePng(PNG_FORMAT_RGBA_COLORMAP, 2, 2, indexes, palette, 2));
  ASSERT_TRUE(p);
  EXPECT_EQ(pixelOf(*p.value(), 0, 0), argb(255, 0, 0, 255));
  // Half-alpha red premultiplies to round(255 × 128 / 255) = 128.
  EXPECT_EQ(pixelOf(*p.value(), 1, 0), argb(128, 128, 0, 0));

  // 16-bit linear light: white, black and linear 0.5 (sRGB level 188).
  const uint16_t linear[] = {65535, 65535, 65535, 65535, 0, 0, 0, 65535, 32768, 32768, 32768, 65535};
  // PNG_FORMAT_LINEAR_RGB_ALPHA makes libpng store 16-bit samples, and the decoder must bring them
  // down to 8-bit sRGB.
  auto wide = decodePng(writePng(PNG_FORMAT_LINEAR_RGB_ALPHA, 3, 1, linear));
  ASSERT_TRUE(wide);
  EXPECT_EQ(pixelOf(*wide.value(), 0, 0), argb(255, 255, 255, 255));
  EXPECT_EQ(pixelOf(*wide.value(), 1, 0), argb(255, 0, 0, 0));
  uint32_t mid = pixelOf(*wide.value(), 2, 0);
  EXPECT_NEAR(int((mid >> 8) & 0xff), 188, 3);  // not 128: the file's linear light is converted
}

TEST(Codecs, JpegRoundTripStaysCloseAndKeepsSize) {
  auto picture = smoothPicture(64, 48);
  // Quality is a float from 0 to 1; 0.9 keeps the error bounds below reachable for this smooth
  // picture.
  auto jpeg = encodeJpeg(*picture, 0.9f);
  ASSERT_TRUE(jpeg);
  auto decoded = decodeJpeg(*jpeg);
  ASSERT_TRUE(decoded) << decoded.error().message();
  ASSERT_EQ(decoded.value()->width(), 64);
  ASSERT_EQ(decoded.value()->height(), 48);
  EXPECT_TRUE(decoded.value()->isOpaque());
  int worst = 0;
  double total = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64 * 4; ++x) {
      // Compares every byte, alpha included, so the decoded alpha must stay near 255.
      int d = std::abs(int(decoded.value()->row(y)[x]) - int(picture->row(y)[x]));
      worst = std::max(worst, d);
      total += d;
    }
  EXPECT_LE(worst, 16);
  // The mean absolute error per byte over all 64 × 48 × 4 bytes must stay under 2.
  EXPECT_LT(total / (64 * 48 * 4), 2.0);

  // The lowest quality setting must give a smaller file than the highest.
  auto small = encodeJpeg(*picture, 0.0f), large = encodeJpeg(*picture, 1.0f);
  ASSERT_TRUE(small && large);
  EXPECT_LT(small->size(), large->size());
}

TEST(Codecs, JpegOfGrayPictureDecodesToEqualChannels) {
  std::vector<uint8_t> levels(16 * 16);
  // Row y holds level y × 16 in every column; for example, index 50 is in row 3 and gets 48.
  for (int i = 0; i < 256; ++i) levels[i] = uint8_t(i / 16 * 16);
  auto gray = Image::copy(levels.data(), {16, 16, 16, PixelFormat::Gray8});
  auto jpeg = encodeJpeg(*gray, 1.0f);
  ASSERT_TRUE(jpeg);
  auto decoded = decodeJpeg(*jpeg);
  ASSERT_TRUE(decoded);
  for (int y = 0; y < 16; ++y) {
    // Column 5 is an interior sample; each row is uniform, so any column would do.
    uint32_t p = pixelOf(*decoded.value(), 5, y);
    // Both checks require the three colour channels to be equal, so no colour tint is left from
    // the JPEG conversion.
    EXPECT_EQ((p >> 8) & 0xff, (p >> 16) & 0xff);
    EXPECT_EQ((p >> 8) & 0xff, p >> 24);
    EXPECT_NEAR(int((p >> 8) & 0xff), y * 16, 3);
  }
}

// An APP1 segment written here by hand, big-endian, with another entry before the orientation.
std::vector<uint8_t> withExifOrientation(std::vector<uint8_t> jpeg, int value, uint16_t type = 3) {
  // The length 46 counts the two length bytes and the 44 payload bytes, but not the FF E1 marker.
  // The first entry is an ASCII Make tag whose 4 bytes fit inline. The second is the orientation
  // tag, with the given type and a count of 1; its SHORT value sits in the first two bytes of the
  // value field. Four zero bytes end the IFD.
  const uint8_t app1[] = {0xff,
                          0xe1,
                          0,
                          46,
                          'E',
                          'x',
                          'i',
                          'f',
                          0,
                          0,
                          'M',
                          'M',
                          0,
                          0x2a,
                          0,
                          0,
                          0,
                          8,  // TIFF header
                          0,
                          2,  // two entries
                          0x01,
                          0x0f,
                          0,
                          2,
                          0,
                          0,
                          0,
                          4,
                          'a',
                          'b',
                          'c',
                          0,  // Make "abc"
                          0x01,
                          0x12,
                          uint8_t(type >> 8),
                          uint8_t(type),
                          0,
                          0,
                          0,
                          1,
                          0,
                          uint8_t(value),
                          0,
                          0,
                          0,
                          0,
                          0,
                          0};
  // Inserted at offset 2, right after the FF D8 start-of-image marker, so the APP1 segment is the
  // first segment.
  jpeg.insert(jpeg.begin() + 2, std::begin(app1), std::end(app1));
  return jpeg;
}

TEST(Codecs, ExifOrientationMapsToTags) {
  auto plain = encodeJpeg(*smoothPicture(8, 4), 0.8f);
  ASSERT_TRUE(plain);
  // Without an APP1 segment the orientation defaults to Up.
  ASSERT_EQ(decodeJpeg(*plain).value()->orientation(), Orientation::Up);
  struct Case {
    int exif;
    Orientation tag;
    Size size;
  } cases[] = {
      {1, Orientation::Up, {8, 4}},
      {2, Orientation::UpMirrored, {8, 4}},
      {3, Orientation::Down, {8, 4}},
      {4, Orientation::DownMirrored, {8, 4}},
      {5, Orientation::LeftMirrored, {4, 8}},
      {6, Orientation::Right, {4, 8}},
      {7, Orientation::RightMirrored, {4, 8}},
      {8, Orientation::Left, {4, 8}},
      {0, Orientation::Up, {8, 4}},
      {9, Orientation::Up, {8, 4}},
  };
  // EXIF 5 to 8 turn the picture a quarter turn, so size() reports 4 × 8. Values 0 and 9 are out
  // of range and fall back to Up.
  for (const Case& c : cases) {
    auto decoded = decodeJpeg(withExifOrientation(*plain, c.exif));
    ASSERT_TRUE(decoded) << c.exif;
    EXPECT_EQ(decoded.value()->orientation(), c.tag) << "EXIF " << c.exif;
    EXPECT_EQ(decoded.value()->size(), c.size) << "EXIF " << c.exif;
    EXPECT_EQ(decoded.value()->width(), 8);  // the stored pixels are never turned
  }
  // An orientation stored with the wrong type is not trusted.
  EXPECT_EQ(decodeJpeg(withExifOrientation(*plain, 6, /*LONG*/ 4)).value()->orientation(), Orientation::Up);
}

TEST(Codecs, EncodedJpegCarriesTheTag) {
  // Casts t to each of the eight Orientation values. A file without the tag reads as EXIF 1
  // through value_or.
  for (int t = 0; t < 8; ++t) {
    auto jpeg = encodeJpeg(*smoothPicture(8, 8, Orientation(t)), 0.8f);
    ASSERT_TRUE(jpeg);
    // Checks the encoder's tag in both directions: the raw EXIF value written, and the orientation
    // decodeJpeg reads back.
    EXPECT_EQ(readExifOrientation(*jpeg).value_or(1), exifFromOrientation(Orientation(t)));
    EXPECT_EQ(decodeJpeg(*jpeg).value()->orientation(), Orientation(t));
  }
}

TEST(Codecs, ReducedJpegDecodeKeepsAtLeastTheAskedSide) {
  auto jpeg = encodeJpeg(*smoothPicture(800, 600), 0.8f);
  ASSERT_TRUE(jpeg);
  struct Case {
    int minimum, width, height;
  } cases[] = {{0, 800, 600},   {100, 100, 75},  {101, 200, 150},
               {480, 500, 375}, {800, 800, 600}, {5000, 800, 600}};
  // Sizes come in eighths of 800 × 600, taking the smallest that still reaches the minimum. 100
  // gives 1/8 (100 × 75), 101 needs 2/8, and 480 needs 5/8 (500), since 4/8 is only 400. A minimum
  // of 0, or one above 800, keeps full size because decoding never enlarges.
  for (const Case& c : cases) {
    DecodeOptions options;
    options.minimumLongestSide = c.minimum;
    auto decoded = decodeJpeg(*jpeg, options);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value()->width(), c.width) << c.minimum;
    EXPECT_EQ(decoded.value()->height(), c.height) << c.minimum;
  }
}

TEST(Codecs, BadInputIsRefusedWithAReason) {
  // Dereferences the encode results directly, so both encodes must succeed.
  auto jpeg = *encodeJpeg(*smoothPicture(64, 64), 0.9f);
  auto png = *encodePng(*smoothPicture(64, 64));

  // Empty input has no signature at all, so it counts as an unknown format, not a corrupt one.
  EXPECT_EQ(failureOf(decodeImage({})), DecodeError::UnknownFormat);
  const uint8_t text[] = "hello, world";
  // The array keeps its terminating NUL, so 13 bytes are passed in.
  EXPECT_EQ(failureOf(decodeImage(text)), DecodeError::UnknownFormat);

  // Half a JPEG still starts with a valid signature, so the refusal is Corrupt, not UnknownFormat.
  std::vector<uint8_t> half(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  auto truncated = decodeImage(half);
  ASSERT_FALSE(truncated);
  EXPECT_EQ(failureOf(truncated), DecodeError::Corrupt) << truncated.error().message();
  EXPECT_EQ(failureOf(decodeImage(std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2))),
            DecodeError::Corrupt);
  // 40 bytes hold the signature and the 25-byte IHDR, plus the start of the next chunk.
  EXPECT_EQ(failureOf(decodeImage(std::vector<uint8_t>(png.begin(), png.begin() + 40))),
            DecodeError::Corrupt);

  // Only the first bytes look like a JPEG; the rest comes from a fixed seed, so every run tests
  // the same bytes.
  std::vector<uint8_t> garbage = {0xff, 0xd8, 0xff};
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) garbage.push_back(uint8_t(rng()));
  EXPECT_EQ(failureOf(decodeImage(garbage)), DecodeError::Corrupt);

  // A PNG whose data does not match its checksum.
  std::vector<uint8_t> damaged = png;
  // Flips bits in the middle of the file, inside chunk data, so its stored CRC no longer matches.
  damaged[damaged.size() / 2] ^= 0x55;
  EXPECT_EQ(failureOf(decodeImage(damaged)), DecodeError::Corrupt);

  // A missing file is refused as Unreadable, before any format is checked.
  EXPECT_EQ(failureOf(decodeImageFile("/nonexistent/picture.jpg")), DecodeError::Unreadable);
}

TEST(Codecs, HugePicturesAreRefusedBeforeDecoding) {
  // The SOF0 frame header declares 40000 x 40000.
  auto jpeg = *encodeJpeg(*smoothPicture(16, 16), 0.9f);
  // Finds the SOF0 marker. After FF C0 come two length bytes and a precision byte, then the height
  // at i+5..6 and the width at i+7..8. The i + 9 bound keeps these writes inside the vector.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
      jpeg[i + 5] = jpeg[i + 7] = 40000 >> 8;
      jpeg[i + 6] = jpeg[i + 8] = 40000 & 0xff;
      break;
    }
  EXPECT_EQ(failureOf(decodeJpeg(jpeg)), DecodeError::TooLarge);

  std::vector<uint8_t> wideRow(40000, 9);
  // 40000 × 1 holds only 40000 pixels, yet it is refused while 30000 × 1 decodes. Larger pictures
  // (800 × 600) decode elsewhere, so the default limit applies to a side length between these two
  // widths.
  EXPECT_EQ(failureOf(decodePng(writePng(PNG_FORMAT_GRAY, 40000, 1, wideRow.data()))), DecodeError::TooLarge);
  EXPECT_TRUE(decodePng(writePng(PNG_FORMAT_GRAY, 30000, 1, wideRow.data())));

  DecodeOptions small;
  small.maxPixels = 1000;
  // 40 × 40 is 1600 pixels, above the 1000 allowed here.
  EXPECT_EQ(failureOf(decodeImage(*encodePng(*smoothPicture(40, 40)), small)), DecodeError::TooLarge);
}

// The most address space the process has held so far (VmPeak), in bytes.
size_t peakAddressSpace() {
  // Linux only: VmPeak is read from the process's status file under /proc.
  std::ifstream file("/proc/self/status");
  std::string status((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  size_t at = status.find("VmPeak:");
  // The value is given in kB. stoull skips the leading spaces and stops at " kB". A missing field
  // gives 0.
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7)) * 1024;
}

// A chunk header alone, declaring `length` bytes, put in right after the IHDR chunk.
std::vector<uint8_t> withChunkAfterHeader(std::vector<uint8_t> png, const char* type, uint32_t length,
                                          size_t bytesGiven) {
  // Writes a big-endian length and the four type bytes, then bytesGiven filler bytes. No CRC
  // follows, so a chunk is only complete if the decoder finds its CRC in the bytes after it.
  std::vector<uint8_t> chunk = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                                uint8_t(length)};
  chunk.insert(chunk.end(), type, type + 4);
  chunk.resize(chunk.size() + bytesGiven, 't');
  // Offset 33 is the 8-byte signature plus IHDR: 4 length, 4 type, 13 data and 4 CRC bytes.
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // signature 8, IHDR 25
  return png;
}

TEST(Codecs, PngChunkLongerThanTheFileIsRefusedWithoutReservingItsLength) {
  const uint8_t gray[3] = {1, 2, 3};
  const std::vector<uint8_t> png = writePng(PNG_FORMAT_GRAY, 3, 1, gray);

  // A 300-byte file whose text chunk declares 1.9 GB: refused, and nothing near that size reserved.
  const size_t peakBefore = peakAddressSpace();
  // The list covers text, iCCP and an unknown chunk type. Each declares about 1.95e9 bytes but
  // supplies 200.
  for (const char* type : {"zTXt", "iTXt", "tEXt", "iCCP", "ttTt"}) {
    EXPECT_EQ(failureOf(decodePng(withChunkAfterHeader(png, type, 0x74747474, 200))), DecodeError::Corrupt)
        << type;
  }
  // Across all five decodes, peak address space may grow by less than 512 MiB, so the declared
  // length must never be reserved up front.
  EXPECT_LT(peakAddressSpace(), peakBefore + (512u << 20));

  // One byte short is as unreadable; a chunk that fits is skipped as before.
  EXPECT_EQ(failureOf(decodePng(withChunkAfterHeader(png, "ttTt", 5, 4))), DecodeError::Corrupt);
  std::vector<uint8_t> skipped = withChunkAfterHeader(png, "ttTt", 0, 0);
  const uint32_t emptyChunkCrc = 0x1f5e052e;  // CRC-32 of "ttTt"
  // Adds the CRC after the zero-length chunk's 8-byte header, making it a complete, empty
  // ancillary chunk that the decoder skips.
  skipped.insert(skipped.begin() + 33 + 8, {uint8_t(emptyChunkCrc >> 24), uint8_t(emptyChunkCrc >> 16),
                                            uint8_t(emptyChunkCrc >> 8), uint8_t(emptyChunkCrc)});
  auto decodedSkipped = decodePng(skipped);
  EXPECT_TRUE(decodedSkipped) << decodedSkipped.error().message();

  // Chunks after the image data are never read: a file cut short there still decodes.
  EXPECT_TRUE(decodePng(std::vector<uint8_t>(png.begin(), png.end() - 6)));
  std::vector<uint8_t> trailing(png.begin(), png.end() - 12);                     // without IEND
  // Replaces IEND with a zTXt header declaring a huge length; it lies past the image data, so it
  // is not read.
  trailing.insert(trailing.end(), {0x74, 0x74, 0x74, 0x74, 'z', 'T', 'X', 't'});  // a 1.9 GB chunk, cut short
  EXPECT_TRUE(decodePng(trailing));
}

TEST(Codecs, DecodesARealPhotograph) {
  const std::string path = "/usr/share/backgrounds/mate/nature/Wood.jpg";
  // The test depends on a system picture and is skipped where the file is absent.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "mate-backgrounds is not installed";
  auto decoded = decodeImageFile(path);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(decoded.value()->width(), 2560);
  EXPECT_EQ(decoded.value()->height(), 1920);
  DecodeOptions reduced;
  reduced.minimumLongestSide = 480;
  auto small = decodeImageFile(path, reduced);
  ASSERT_TRUE(small);
  // 2/8 of 2560 gives 640, which reaches 480; 1/8 would give only 320.
  EXPECT_EQ(small.value()->width(), 640);  // 2560 × 2/8
}

}  // namespace
}  // namespace gfx
