// The 2-D box blur: rows blurred band by band into a ring of rows, columns blurred from the ring as
// soon as the rows they need are there. Memory is a few rows and two blocks, whatever the picture's
// height, and every pixel is read once from the source and written once to the destination.

#include <algorithm>
#include <cstring>

#include "Classes/imaging/KLBoxBlurKernels.h"

namespace klblur {

namespace {

constexpr size_t roundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

bool blurImage(const Kernels& kernels, const uint8_t* source, size_t sourceStride, uint8_t* destination,
               size_t destinationStride, size_t width, size_t height, unsigned sampleBytes, double boxWidth) {
  if (width == 0 || height == 0) return true;
  const std::optional<Setup> across = makeSetup(boxWidth, width, sampleBytes);
  const std::optional<Setup> down = makeSetup(boxWidth, height, sampleBytes);
  const size_t rowBytes = width * sampleBytes;
  const size_t pitch = roundUp(rowBytes, kBlockStepBytes);
  const size_t bandRows = kBlockStepBytes / sampleBytes;
  const size_t zDown = down ? down->z : 0;
  // Column output row y needs the blurred rows y - z - 1 .. y + z + 1; when the band after it is
  // written, the oldest row still needed is 2z + 2 rows behind the band's first.
  const size_t ringRows = roundUp(2 * zDown + 2 + bandRows, bandRows);
  const size_t pad = across ? size_t{across->z} + 1 : 0;
  const size_t steps = width + 2 * pad;

  if (width > SIZE_MAX / 64 / kBlockStepBytes) return false;
  const size_t ringBytes = ringRows * pitch;
  const size_t sumsBytes = roundUp(rowBytes * sizeof(uint16_t), kBlockStepBytes);
  const size_t blockInBytes = steps * kBlockStepBytes, blockOutBytes = width * kBlockStepBytes;
  AlignedBuffer memory = allocateAligned(ringBytes + pitch + sumsBytes + blockInBytes + blockOutBytes);
  if (!memory) return false;
  uint8_t* const ring = memory.get();
  uint8_t* const firstRow = ring + ringBytes;  // row 0 stays needed after its ring slot is reused
  uint16_t* const sums = reinterpret_cast<uint16_t*>(firstRow + pitch);
  uint8_t* const blockIn = firstRow + pitch + sumsBytes;
  uint8_t* const blockOut = blockIn + blockInBytes;
  std::memset(blockIn, 0, blockInBytes);  // lanes beyond the last band's rows are computed, never used

  auto blurredRow = [&](size_t y) -> const uint8_t* {
    return y == 0 ? firstRow : ring + (y % ringRows) * pitch;
  };

  size_t nextOutput = 0;
  for (size_t r0 = 0; r0 < height; r0 += bandRows) {
    const size_t bandHeight = std::min(bandRows, height - r0);
    uint8_t* const slot = ring + (r0 % ringRows) * pitch;
    const uint8_t* const band = source + r0 * sourceStride;
    if (across) {
      kernels.gather(band, sourceStride, width, bandHeight, sampleBytes, blockIn, pad);
      for (size_t i = 0; i < pad; ++i) {
        std::memcpy(blockIn + i * kBlockStepBytes, blockIn + pad * kBlockStepBytes, kBlockStepBytes);
        std::memcpy(blockIn + (pad + width + i) * kBlockStepBytes,
                    blockIn + (pad + width - 1) * kBlockStepBytes, kBlockStepBytes);
      }
      kernels.blur(blockIn, width, *across, blockOut, kBlockStepBytes, kBlockStepBytes);
      kernels.scatter(blockOut, width, bandHeight, sampleBytes, slot, pitch);
    } else {
      for (size_t i = 0; i < bandHeight; ++i)
        std::memcpy(slot + i * pitch, band + i * sourceStride, rowBytes);
    }
    if (r0 == 0) std::memcpy(firstRow, slot, rowBytes);

    if (!down) {
      for (size_t i = 0; i < bandHeight; ++i)
        std::memcpy(destination + (r0 + i) * destinationStride, slot + i * pitch, rowBytes);
      continue;
    }
    const Setup& s = *down;
    const size_t lastBlurred = r0 + bandHeight - 1;
    while (nextOutput < height && std::min(nextOutput + s.z + 1, height - 1) <= lastBlurred) {
      if (nextOutput == 0) {
        // M = f ((z + 1) c(0) + c(0) + ... + c(z)): the rows above the top repeat the top row.
        for (size_t i = 0; i < rowBytes; ++i) {
          uint32_t sum = (s.z + 1) * uint32_t{firstRow[i]};
          for (size_t j = 0; j <= s.z; ++j) sum += blurredRow(j)[i];
          sums[i] = static_cast<uint16_t>(sum * s.f);
        }
      }
      const uint8_t* lead = blurredRow(std::min(nextOutput + s.z + 1, height - 1));
      const uint8_t* trail = blurredRow(nextOutput >= s.z + 1 ? nextOutput - s.z - 1 : 0);
      kernels.column(lead, trail, sums, destination + nextOutput * destinationStride, rowBytes, s);
      ++nextOutput;
    }
  }
  return true;
}

}  // namespace klblur
