/*
 * Reads and writes raw bitmap files. Both readers pass the header and the size of what follows it
 * to prepare, which validates the geometry and allocates memory with a stride rounded up to 4.
 * They then copy each row from the file's stride into that stride. EncodeRawBitmap lays the header
 * before the memory as it stands, and WriteRawBitmapFile hands those bytes to
 * base::files::writeAtomically.
 */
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

// p[3] is cast before the shift because it would otherwise be promoted to int, and a byte of 0x80
// or more shifted by 24 overflows int.
uint32_t readLE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

void writeLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// The header's geometry checked against the size of what follows it: a bitmap with the geometry
// (stride possibly widened) and zero-filled pixel memory.
base::ErrorOr<KLRawBitmap> prepare(const uint8_t header[KLRawBitmapHeaderSize], uint64_t bodyBytes) {
  // Held in 64 bits so that products such as height × stride, each side at most 2^31 - 1, stay
  // below 2^62 and cannot wrap.
  const uint64_t width = readLE32(header), height = readLE32(header + 4);
  const uint64_t stride = readLE32(header + 8), bytesPerPixel = readLE32(header + 12);
  if (bytesPerPixel != 1 && bytesPerPixel != 4)
    return base::Error("bytes per pixel is " + std::to_string(bytesPerPixel) + ", not 1 or 4");
  if (width == 0 || height == 0) return base::Error("the picture has no pixels");
  if (width > kLargestSide || height > kLargestSide || stride > kLargestSide)
    return base::Error("the picture is too large");
  // For example, width 3 with 4 bytes per pixel needs 12 bytes, so a stride of 10 is refused.
  if (stride < width * bytesPerPixel) return base::Error("a row is longer than the stride");
  if (bodyBytes < height * stride) return base::Error("the file is shorter than its header says");
  // Drawing contexts need rows at multiples of 4 bytes; files we write always have them.
  const uint64_t keptStride = (stride + 3) / 4 * 4;
  // Rounding can cross the limit: a stride of 0x7fffffff becomes 0x80000000.
  if (keptStride > kLargestSide) return base::Error("the picture is too large");
  KLRawBitmap bitmap;
  bitmap.width = uint32_t(width);
  bitmap.height = uint32_t(height);
  bitmap.bytesPerRow = uint32_t(keptStride);
  bitmap.bytesPerPixel = uint32_t(bytesPerPixel);
  bitmap.pixels = AllocatePixels(size_t(height * keptStride));
  if (!bitmap.pixels) return base::Error("not enough memory for the picture");
  return bitmap;
}

// Loops because read may return fewer bytes than asked, and retries calls cut short by a signal.
// It returns false on an error, or on end of file (n == 0) before all the bytes have arrived.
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

// Closes the descriptor on every return path; a failed open leaves -1, which is skipped.
struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

base::ErrorOr<KLRawBitmap> DecodeRawBitmap(std::span<const uint8_t> bytes) {
  if (bytes.size() < KLRawBitmapHeaderSize) return base::Error("the file is shorter than a header");
  KL_TRY(KLRawBitmap bitmap, prepare(bytes.data(), bytes.size() - KLRawBitmapHeaderSize));
  // The file's stride is read again because bitmap.bytesPerRow may have been widened. For example,
  // stride 10 becomes 12: file rows at 0, 10 and 20 land at 0, 12 and 24, and the two extra bytes
  // of each row stay as allocated.
  const size_t fileStride = readLE32(bytes.data() + 8);
  const uint8_t* rows = bytes.data() + KLRawBitmapHeaderSize;
  for (size_t y = 0; y < bitmap.height; ++y)
    std::memcpy(bitmap.pixels.get() + y * bitmap.bytesPerRow, rows + y * fileStride, fileStride);
  return bitmap;
}

base::ErrorOr<KLRawBitmap> ReadRawBitmapFile(const std::string& path) {
  FileCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  uint8_t header[KLRawBitmapHeaderSize];
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
    return base::Error("cannot open " + path + ": " + std::strerror(errno ? errno : EINVAL));
  if (uint64_t(st.st_size) < KLRawBitmapHeaderSize || !readFully(file.fd, header, sizeof header))
    return base::Error("the file is shorter than a header");
  KL_TRY(KLRawBitmap bitmap, prepare(header, uint64_t(st.st_size) - KLRawBitmapHeaderSize));
  const size_t fileStride = readLE32(header + 8);
  bool ok = true;
  // One read when the strides match; otherwise one read per row into the widened rows.
  if (fileStride == bitmap.bytesPerRow) {
    ok = readFully(file.fd, bitmap.pixels.get(), size_t(bitmap.height) * fileStride);
  } else {
    for (size_t y = 0; ok && y < bitmap.height; ++y)
      ok = readFully(file.fd, bitmap.pixels.get() + y * bitmap.bytesPerRow, fileStride);
  }
  if (!ok) return base::Error("cannot read " + path);  // the file shrank while being read
  return bitmap;
}

std::vector<uint8_t> EncodeRawBitmap(const KLPixelBuffer& pixels) {
  std::vector<uint8_t> bytes;
  // The same limits prepare applies on reading, except that zero width or height is let through
  // here. An empty vector is the only refusal signal, since even a picture with no rows still gets
  // its 16 header bytes.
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
  // With no rows, pixels.data may be null, and memcpy from null is undefined even for zero bytes.
  if (pixels.height > 0)
    std::memcpy(bytes.data() + KLRawBitmapHeaderSize, pixels.data, pixels.height * pixels.bytesPerRow);
  return bytes;
}

base::ErrorOr<void> WriteRawBitmapFile(const std::string& path, const KLPixelBuffer& pixels) {
  const std::vector<uint8_t> bytes = EncodeRawBitmap(pixels);
  if (bytes.empty()) return base::Error("the bitmap cannot be stored in a file");
  if (!base::files::writeAtomically(path, bytes))
    return base::Error("cannot write " + path + ": " + std::strerror(errno));
  return {};
}
