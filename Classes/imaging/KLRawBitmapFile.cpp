#include "Classes/imaging/KLRawBitmapFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "Platform/base/Files.h"

namespace {

constexpr uint64_t kLargestSide = 0x7fffffff;  // drawing contexts count in int

uint32_t readLE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

void writeLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// The header's geometry checked against the size of what follows it; on success `bitmap` holds the
// geometry (stride possibly widened) and zero-filled pixel memory.
bool prepare(const uint8_t header[KLRawBitmapHeaderSize], uint64_t bodyBytes, KLRawBitmap& bitmap,
             std::string* error) {
  const uint64_t width = readLE32(header), height = readLE32(header + 4);
  const uint64_t stride = readLE32(header + 8), bytesPerPixel = readLE32(header + 12);
  if (bytesPerPixel != 1 && bytesPerPixel != 4)
    return fail(error, "bytes per pixel is " + std::to_string(bytesPerPixel) + ", not 1 or 4");
  if (width == 0 || height == 0) return fail(error, "the picture has no pixels");
  if (width > kLargestSide || height > kLargestSide || stride > kLargestSide)
    return fail(error, "the picture is too large");
  if (stride < width * bytesPerPixel) return fail(error, "a row is longer than the stride");
  if (bodyBytes < height * stride) return fail(error, "the file is shorter than its header says");
  // Drawing contexts need rows at multiples of 4 bytes; files we write always have them.
  const uint64_t keptStride = (stride + 3) / 4 * 4;
  if (keptStride > kLargestSide) return fail(error, "the picture is too large");
  bitmap.width = uint32_t(width);
  bitmap.height = uint32_t(height);
  bitmap.bytesPerRow = uint32_t(keptStride);
  bitmap.bytesPerPixel = uint32_t(bytesPerPixel);
  bitmap.pixels = AllocatePixels(size_t(height * keptStride));
  if (!bitmap.pixels) return fail(error, "not enough memory for the picture");
  return true;
}

bool readFully(int fd, uint8_t* into, size_t bytes) {
  while (bytes > 0) {
    const ssize_t n = ::read(fd, into, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    bytes -= size_t(n);
  }
  return true;
}

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<KLRawBitmap> DecodeRawBitmap(std::span<const uint8_t> bytes, std::string* error) {
  if (bytes.size() < KLRawBitmapHeaderSize) {
    fail(error, "the file is shorter than a header");
    return std::nullopt;
  }
  KLRawBitmap bitmap;
  if (!prepare(bytes.data(), bytes.size() - KLRawBitmapHeaderSize, bitmap, error)) return std::nullopt;
  const size_t fileStride = readLE32(bytes.data() + 8);
  const uint8_t* rows = bytes.data() + KLRawBitmapHeaderSize;
  for (size_t y = 0; y < bitmap.height; ++y)
    std::memcpy(bitmap.pixels.get() + y * bitmap.bytesPerRow, rows + y * fileStride, fileStride);
  return bitmap;
}

std::optional<KLRawBitmap> ReadRawBitmapFile(const std::string& path, std::string* error) {
  FileCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  uint8_t header[KLRawBitmapHeaderSize];
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    fail(error, "cannot open " + path + ": " + std::strerror(errno ? errno : EINVAL));
    return std::nullopt;
  }
  if (uint64_t(st.st_size) < KLRawBitmapHeaderSize || !readFully(file.fd, header, sizeof header)) {
    fail(error, "the file is shorter than a header");
    return std::nullopt;
  }
  KLRawBitmap bitmap;
  if (!prepare(header, uint64_t(st.st_size) - KLRawBitmapHeaderSize, bitmap, error)) return std::nullopt;
  const size_t fileStride = readLE32(header + 8);
  bool ok = true;
  if (fileStride == bitmap.bytesPerRow) {
    ok = readFully(file.fd, bitmap.pixels.get(), size_t(bitmap.height) * fileStride);
  } else {
    for (size_t y = 0; ok && y < bitmap.height; ++y)
      ok = readFully(file.fd, bitmap.pixels.get() + y * bitmap.bytesPerRow, fileStride);
  }
  if (!ok) {
    fail(error, "cannot read " + path);  // the file shrank while being read
    return std::nullopt;
  }
  return bitmap;
}

std::vector<uint8_t> EncodeRawBitmap(const KLPixelBuffer& pixels) {
  std::vector<uint8_t> bytes;
  if ((pixels.bytesPerPixel != 1 && pixels.bytesPerPixel != 4) || pixels.width > kLargestSide ||
      pixels.height > kLargestSide || pixels.bytesPerRow > kLargestSide ||
      pixels.bytesPerRow < pixels.width * pixels.bytesPerPixel)
    return bytes;
  try {
    bytes.resize(KLRawBitmapHeaderSize + pixels.height * pixels.bytesPerRow);
  } catch (const std::bad_alloc&) {
    return {};
  }
  writeLE32(bytes.data(), uint32_t(pixels.width));
  writeLE32(bytes.data() + 4, uint32_t(pixels.height));
  writeLE32(bytes.data() + 8, uint32_t(pixels.bytesPerRow));
  writeLE32(bytes.data() + 12, uint32_t(pixels.bytesPerPixel));
  if (pixels.height > 0)
    std::memcpy(bytes.data() + KLRawBitmapHeaderSize, pixels.data, pixels.height * pixels.bytesPerRow);
  return bytes;
}

bool WriteRawBitmapFile(const std::string& path, const KLPixelBuffer& pixels, std::string* error) {
  const std::vector<uint8_t> bytes = EncodeRawBitmap(pixels);
  if (bytes.empty()) return fail(error, "the bitmap cannot be stored in a file");
  if (!base::files::writeAtomically(path, bytes))
    return fail(error, "cannot write " + path + ": " + std::strerror(errno));
  return true;
}
