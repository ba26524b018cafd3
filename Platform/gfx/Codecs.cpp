/*
 * Turns JPEG and PNG bytes into ARGB images whose rows are padded to 16 bytes, and turns images
 * back into JPEG or PNG bytes. decodeImage looks at the leading bytes and hands off to decodeJpeg
 * or decodePng. Each decoder checks the declared size against DecodeOptions before it allocates,
 * decodes into memory owned by a shared_ptr, and passes that owner to Image::wrap. JPEG decoding
 * may scale down, turns CMYK into ARGB and reads the EXIF orientation. PNG decoding premultiplies
 * the colours by alpha and notes whether the picture is opaque. The encoders undo this: JPEG adds
 * an EXIF orientation segment, and PNG un-premultiplies and drops the alpha channel when every
 * pixel is opaque.
 */
#include "Platform/gfx/Codecs.h"

#include <libexif/exif-data.h>
#include <png.h>
#include <sys/mman.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Platform/base/Files.h"

namespace gfx {
namespace {

// Rounds the bytes of one row up to a multiple of 16; for example, width 10 at 4 bytes is 40
// bytes, padded to 48.
constexpr size_t rowStride(int width, int bytesPerPixel) {
  return (size_t(width) * bytesPerPixel + 15) / 16 * 16;
}

// The product is taken in int64_t, so two int sides cannot overflow before they are compared with
// maxPixels.
base::ErrorOr<void> checkDimensions(int64_t width, int64_t height, const DecodeOptions& options) {
  if (width <= 0 || height <= 0) return base::Error(DecodeError::Corrupt, "empty picture");
  if (width > options.maxSide || height > options.maxSide || width * height > options.maxPixels)
    return base::Error(DecodeError::TooLarge,
                       "picture too large: " + std::to_string(width) + " x " + std::to_string(height));
  return {};
}

// libpng reads each chunk before the image data whole, into memory allocated for the length the chunk
// declares. A chunk there that declares more bytes than the file has left can never be read, so the
// file would be refused anyway: refuse it before a few hundred bytes have asked for gigabytes. Chunks
// after the first IDAT are left alone: the decoder stops reading once it has the rows.
base::ErrorOr<void> checkChunksBeforeImageData(std::span<const uint8_t> bytes) {
  constexpr size_t kSignatureSize = 8, kChunkOverhead = 12;  // length, type, CRC
  if (bytes.size() < kSignatureSize || png_sig_cmp(bytes.data(), 0, kSignatureSize) != 0) return {};
  // A chunk header needs 8 bytes (length and type) to be read; a shorter tail ends the loop
  // without an error.
  for (size_t at = kSignatureSize; at + 8 <= bytes.size();) {
    const uint8_t* chunk = bytes.data() + at;
    if (std::memcmp(chunk + 4, "IDAT", 4) == 0 || std::memcmp(chunk + 4, "IEND", 4) == 0) break;
    const size_t length = size_t(chunk[0]) << 24 | size_t(chunk[1]) << 16 | size_t(chunk[2]) << 8 | chunk[3];
    // The overhead test comes first so that the subtraction cannot wrap. For example, a 100-byte
    // file with a chunk at 33 leaves 55 bytes for data, so a declared length of 70 is refused.
    if (bytes.size() - at < kChunkOverhead || length > bytes.size() - at - kChunkOverhead)
      return base::Error(DecodeError::Corrupt, "PNG chunk " +
                                                   std::string(reinterpret_cast<const char*>(chunk + 4), 4) +
                                                   " runs past the end of the file");
    at += kChunkOverhead + length;
  }
  return {};
}

// Pixel memory for a decoded picture. Large buffers are asked to be backed by huge pages: a fresh
// 12-megapixel buffer otherwise costs some twelve thousand page faults as the decoder first writes it.
struct PixelMemory {
  std::shared_ptr<uint8_t> owner;
  uint8_t* get() const { return owner.get(); }
  explicit operator bool() const { return owner != nullptr; }
};

// Returns an owner holding null when allocation fails, and such an owner tests false. A size of
// zero is raised to 1.
PixelMemory allocatePixels(size_t bytes) {
  constexpr size_t kHugePage = 2u << 20;
  bytes = std::max<size_t>(bytes, 1);
  void* memory = nullptr;
  // The threshold is four 2 MiB pages (8 MiB). aligned_alloc needs the size to be a multiple of
  // the alignment, hence the rounding: 48,000,000 bytes becomes 23 pages, 48,234,496 bytes.
  // madvise is only a hint, and its result is not checked.
  if (bytes >= 4 * kHugePage) {
    size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    memory = std::aligned_alloc(kHugePage, rounded);
    if (memory) madvise(memory, rounded, MADV_HUGEPAGE);
  } else {
    memory = std::malloc(bytes);
  }
  return {std::shared_ptr<uint8_t>(static_cast<uint8_t*>(memory), [](uint8_t* p) { std::free(p); })};
}

// round(c × a / 255) for bytes, exactly.
inline uint8_t multiplyBytes(unsigned c, unsigned a) {
  // For example, c = 100 and a = 200: t = 20128, t >> 8 = 78, and (20128 + 78) >> 8 = 78, which is
  // 100 × 200 / 255 = 78.4 rounded.
  unsigned t = c * a + 128;
  return uint8_t((t + (t >> 8)) >> 8);
}

// Destroys the libjpeg-turbo handle on every return path, error returns included.
struct TjHandle {
  tjhandle handle;
  explicit TjHandle(tjhandle h) : handle(h) {}
  ~TjHandle() {
    if (handle) tjDestroy(handle);
  }
};

// Only text is lowered, so word must already be lowercase; null text counts as empty.
bool containsNoCase(const char* text, const char* word) {
  std::string t(text ? text : "");
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return t.find(word) != std::string::npos;
}

// The largest reduction libjpeg-turbo offers that keeps the longer side at least `minimum`.
tjscalingfactor chooseScale(int width, int height, int minimum) {
  tjscalingfactor best{1, 1};
  if (minimum <= 0) return best;
  int count = 0;
  tjscalingfactor* factors = tjGetScalingFactors(&count);
  int longest = std::max(width, height);
  int bestSide = longest;
  for (int i = 0; factors && i < count; ++i) {
    const tjscalingfactor f = factors[i];
    // Factors above 1 would enlarge the picture, so they are skipped.
    if (f.num > f.denom) continue;
    int side = TJSCALED(longest, f);
    // The comparison is strict, so among factors giving the same side the first one listed is
    // kept. For example, 4000 × 3000 with minimum 1000 picks 1/4 (side 1000) over 1/2 (2000), and
    // 1/8 (500) is too small.
    if (side >= minimum && side < bestSide) {
      best = f;
      bestSide = side;
    }
  }
  return best;
}

}  // namespace

ImageFileType detectImageFileType(std::span<const uint8_t> bytes) {
  static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // A JPEG starts with the SOI marker followed by the 0xff of the next marker; a PNG needs its
  // full 8-byte signature. Anything shorter is Unknown.
  if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
    return ImageFileType::Jpeg;
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), png, 8) == 0) return ImageFileType::Png;
  return ImageFileType::Unknown;
}

base::ErrorOr<ImageRef> decodeImage(std::span<const uint8_t> bytes, const DecodeOptions& options) {
  switch (detectImageFileType(bytes)) {
    case ImageFileType::Jpeg:
      return decodeJpeg(bytes, options);
    case ImageFileType::Png:
      return decodePng(bytes, options);
    case ImageFileType::Unknown:
      break;
  }
  return base::Error(DecodeError::UnknownFormat, "neither JPEG nor PNG");
}

base::ErrorOr<ImageRef> decodeImageFile(const std::string& path, const DecodeOptions& options) {
  auto bytes = base::files::read(path);
  if (!bytes) return base::Error(DecodeError::Unreadable, "cannot read " + path);
  return decodeImage(*bytes, options);
}

std::optional<int> readExifOrientation(std::span<const uint8_t> jpegBytes) {
  // The length is passed to libexif as unsigned, hence the upper bound.
  if (jpegBytes.size() < 4 || jpegBytes.size() > 0x7fffffff) return std::nullopt;
  ExifData* exif = exif_data_new();
  if (!exif) return std::nullopt;
  // Read as it stands: no repairs, no additions.
  exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(exif, jpegBytes.data(), unsigned(jpegBytes.size()));
  std::optional<int> result;
  if (ExifContent* ifd0 = exif->ifd[EXIF_IFD_0]) {
    ExifEntry* entry = exif_content_get_entry(ifd0, EXIF_TAG_ORIENTATION);
    if (entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data &&
        entry->size >= 2) {
      // The byte order comes from the EXIF TIFF header, which may be little- or big-endian.
      int value = exif_get_short(entry->data, exif_data_get_byte_order(exif));
      // Values outside 1..8 give nullopt, and decodeJpeg then uses 1.
      if (value >= 1 && value <= 8) result = value;
    }
  }
  exif_data_unref(exif);
  return result;
}

base::ErrorOr<ImageRef> decodeJpeg(std::span<const uint8_t> bytes, const DecodeOptions& options) {
  // The TurboJPEG calls take the length as unsigned long, so sizes above 32 bits are refused.
  if (bytes.size() > 0xffffffffu) return base::Error(DecodeError::TooLarge, "file too large");
  TjHandle tj(tjInitDecompress());
  if (!tj.handle) return base::Error(DecodeError::Corrupt, "cannot start the JPEG decoder");
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // Only the header is read here, so an oversized picture is refused before any pixel memory is
  // allocated.
  if (tjDecompressHeader3(tj.handle, bytes.data(), (unsigned long)bytes.size(), &width, &height, &subsampling,
                          &colorspace) != 0)
    return base::Error(DecodeError::Corrupt, std::string("JPEG header: ") + tjGetErrorStr2(tj.handle));
  KL_TRY_VOID(checkDimensions(width, height, options));

  // The output size uses TJSCALED, which rounds up, so the buffer matches what tjDecompress2
  // writes.
  tjscalingfactor scale = chooseScale(width, height, options.minimumLongestSide);
  int outWidth = TJSCALED(width, scale);
  int outHeight = TJSCALED(height, scale);
  size_t stride = rowStride(outWidth, 4);
  auto pixels = allocatePixels(stride * size_t(outHeight));
  if (!pixels) return base::Error(DecodeError::TooLarge, "out of memory");

  // CMYK and YCCK files are decoded as CMYK and converted to ARGB below; every other colour space
  // is decoded straight to ARGB.
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  // Limits how many progressive scans the decoder will process; a file with more fails.
  const int flags = TJFLAG_LIMITSCANS;
  int rc = tjDecompress2(tj.handle, bytes.data(), (unsigned long)bytes.size(), pixels.get(), outWidth,
                         int(stride), outHeight, cmyk ? TJPF_CMYK : TJPF_ARGB, flags);
  if (rc != 0) {
    const char* message = tjGetErrorStr2(tj.handle);
    // Warnings leave a usable picture, except when the data ended early: then part of it is made up.
    if (tjGetErrorCode(tj.handle) == TJERR_FATAL || containsNoCase(message, "premature end"))
      return base::Error(DecodeError::Corrupt, std::string("JPEG data: ") + (message ? message : ""));
  }
  if (cmyk) {
    // Adobe's CMYK JPEGs store the inks inverted: 255 means no ink.
    for (int y = 0; y < outHeight; ++y) {
      uint8_t* p = pixels.get() + size_t(y) * stride;
      for (int x = 0; x < outWidth; ++x, p += 4) {
        unsigned c = p[0], m = p[1], yy = p[2], k = p[3];
        // With inverted inks, R = (255 − C)(255 − K) / 255, which is multiplyBytes on the stored
        // bytes; for example, stored c = k = 255 (no ink) gives 255.
        p[0] = 255;
        p[1] = multiplyBytes(c, k);
        p[2] = multiplyBytes(m, k);
        p[3] = multiplyBytes(yy, k);
      }
    }
  }
  Orientation orientation = orientationFromExif(readExifOrientation(bytes).value_or(1));
  // JPEG has no alpha, so the picture is always wrapped as opaque.
  return Image::wrap(pixels.owner, pixels.get(), {outWidth, outHeight, stride, PixelFormat::Argb32},
                     orientation,
                     /*opaque=*/true);
}

base::ErrorOr<ImageRef> decodePng(std::span<const uint8_t> bytes, const DecodeOptions& options) {
  // Runs before libpng sees the bytes, so an impossible chunk length never reaches its allocator.
  KL_TRY_VOID(checkChunksBeforeImageData(bytes));
  png_image png;
  // The simplified libpng API needs the structure zeroed, apart from version, before begin_read.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    return base::Error(DecodeError::Corrupt, std::string("PNG header: ") + png.message);
  // Early returns after begin_read must release the png_image themselves.
  if (auto fits = checkDimensions(png.width, png.height, options); !fits) {
    png_image_free(&png);
    return fits.releaseError();
  }
  // 16-bit files without gamma information are sRGB like 8-bit ones, not linear.
  png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  // libpng writes straight (not premultiplied) alpha in A, R, G, B byte order; the loop below
  // premultiplies it.
  png.format = PNG_FORMAT_ARGB;
  const int width = int(png.width), height = int(png.height);
  size_t stride = rowStride(width, 4);
  auto pixels = allocatePixels(stride * size_t(height));
  if (!pixels) {
    png_image_free(&png);
    return base::Error(DecodeError::TooLarge, "out of memory");
  }
  if (!png_image_finish_read(&png, nullptr, pixels.get(), png_int_32(stride), nullptr))
    return base::Error(DecodeError::Corrupt, std::string("PNG data: ") + png.message);

  bool opaque = true;
  for (int y = 0; y < height; ++y) {
    uint8_t* p = pixels.get() + size_t(y) * stride;
    for (int x = 0; x < width; ++x, p += 4) {
      unsigned a = p[0];
      // Fully opaque pixels keep their bytes. For example, a = 128 with red 200 stores red 100.
      if (a == 255) continue;
      opaque = false;
      p[1] = multiplyBytes(p[1], a);
      p[2] = multiplyBytes(p[2], a);
      p[3] = multiplyBytes(p[3], a);
    }
  }
  return Image::wrap(pixels.owner, pixels.get(), {width, height, stride, PixelFormat::Argb32},
                     Orientation::Up, opaque);
}

std::optional<std::vector<uint8_t>> encodeJpeg(const Image& image, float quality) {
  if (image.width() <= 0 || image.height() <= 0) return std::nullopt;
  // Maps quality 0..1 onto 1..100, and NaN gives 100. For example, 0.5 becomes lround(49.5) + 1 =
  // 51.
  int q = int(std::lround(std::clamp(std::isnan(quality) ? 1.0f : quality, 0.0f, 1.0f) * 99.0f)) + 1;
  TjHandle tj(tjInitCompress());
  if (!tj.handle) return std::nullopt;
  // Gray8 is encoded as grayscale; every other format is passed as ARGB bytes and encoded with
  // 4:2:0 chroma subsampling.
  const bool gray = image.format() == PixelFormat::Gray8;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  int rc = tjCompress2(tj.handle, image.data(), image.width(), int(image.stride()), image.height(),
                       gray ? TJPF_GRAY : TJPF_ARGB, &out, &outSize, gray ? TJSAMP_GRAY : TJSAMP_420, q, 0);
  if (rc != 0 || !out) {
    if (out) tjFree(out);
    return std::nullopt;
  }
  // The output buffer belongs to TurboJPEG, so it is copied and then freed with tjFree.
  std::vector<uint8_t> bytes(out, out + outSize);
  tjFree(out);

  if (image.orientation() != Orientation::Up) {
    // An APP1 segment with a little-endian TIFF header and one IFD entry: the orientation.
    const uint16_t value = uint16_t(exifFromOrientation(image.orientation()));
    // The length field of 34 counts itself (2), "Exif\0\0" (6), the TIFF header (8), the entry
    // count (2), one 12-byte entry (tag 0x0112, type SHORT, count 1, the value padded to 4 bytes)
    // and a zero next-IFD offset (4).
    const uint8_t app1[] = {0xff,
                            0xe1,
                            0x00,
                            34,
                            'E',
                            'x',
                            'i',
                            'f',
                            0,
                            0,
                            'I',
                            'I',
                            0x2a,
                            0,
                            8,
                            0,
                            0,
                            0,
                            1,
                            0,
                            0x12,
                            0x01,
                            3,
                            0,
                            1,
                            0,
                            0,
                            0,
                            uint8_t(value),
                            uint8_t(value >> 8),
                            0,
                            0,
                            0,
                            0,
                            0,
                            0};
    // After SOI, and after a JFIF APP0 segment when there is one.
    size_t at = 2;
    // An APP0 length includes its own two bytes, so the next segment starts at 4 + length; for
    // example, length 16 gives 20.
    if (bytes.size() > 6 && bytes[2] == 0xff && bytes[3] == 0xe0)
      at = 4 + ((size_t(bytes[4]) << 8) | bytes[5]);
    // If the APP0 length points past the end, the segment goes right after SOI instead.
    if (at > bytes.size()) at = 2;
    bytes.insert(bytes.begin() + ptrdiff_t(at), std::begin(app1), std::end(app1));
  }
  return bytes;
}

std::optional<std::vector<uint8_t>> encodePng(const Image& image) {
  if (image.width() <= 0 || image.height() <= 0) return std::nullopt;
  const int width = image.width(), height = image.height();
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(width);
  png.height = png_uint_32(height);

  std::vector<uint8_t> rows;
  const void* buffer = image.data();
  png_int_32 stride = png_int_32(image.stride());
  // Gray pixels are handed to libpng in place, with the image's own stride.
  if (image.format() == PixelFormat::Gray8) {
    png.format = PNG_FORMAT_GRAY;
  } else {
    // Un-premultiplied, rounded: premultiplying again gives back the stored bytes.
    bool opaque = true;
    rows.resize(size_t(width) * 4 * size_t(height));
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = image.row(y);
      uint8_t* d = rows.data() + size_t(y) * width * 4;
      for (int x = 0; x < width; ++x, s += 4, d += 4) {
        unsigned a = s[0];
        d[0] = uint8_t(a);
        if (a == 255) {
          std::memcpy(d + 1, s + 1, 3);
          continue;
        }
        opaque = false;
        // Rounds to the nearest value, so premultiplying again gives back the stored byte. For
        // example, a = 128 and s = 100 give (25500 + 64) / 128 = 199, and 199 × 128 / 255 rounds
        // to 100. Alpha 0 gives black, and bytes above alpha are capped at 255.
        for (int c = 1; c < 4; ++c) d[c] = a == 0 ? 0 : uint8_t(std::min(255u, (s[c] * 255u + a / 2) / a));
      }
    }
    if (opaque) {
      // Drop the alpha byte: A,R,G,B -> R,G,B.
      for (size_t i = 0, n = size_t(width) * height; i < n; ++i)
        std::memmove(&rows[i * 3], &rows[i * 4 + 1], 3);
      rows.resize(size_t(width) * 3 * height);
      png.format = PNG_FORMAT_RGB;
      stride = png_int_32(width * 3);
    } else {
      png.format = PNG_FORMAT_ARGB;
      stride = png_int_32(width * 4);
    }
    buffer = rows.data();
  }
  png_alloc_size_t size = 0;
  // The first call, with a null buffer, only measures the size the second call needs.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, buffer, stride, nullptr) || size == 0)
    return std::nullopt;
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, buffer, stride, nullptr)) return std::nullopt;
  // The second write may use fewer bytes than were measured.
  bytes.resize(size);
  return bytes;
}

}  // namespace gfx
