// The 2-D box blur: rows blurred band by band into a ring of rows, columns blurred from the ring as
// soon as the rows they need are there. Memory is a few rows and two blocks, whatever the picture's
// height, and every pixel is read once from the source and written once to the destination.
//
// On several threads the output rows are cut into bands, each blurred on its own from the source
// rows it needs (its own rows and z + 1 rows beyond each end). The running sums down a column are
// exact integers, so a band that starts them from scratch at its first row gives the same bytes as
// one pass from the top. When the destination is the source, a band's first and last z + 1 output
// rows are the source rows its neighbours read: they are kept aside until every band is done, then
// copied into place.

#include <algorithm>
#include <cstring>
#include <vector>

#include "Classes/imaging/KLBoxBlurKernels.h"
#include "Platform/base/Assert.h"
#include "Platform/base/ParallelBands.h"

namespace klblur {

namespace {

constexpr size_t roundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

// What every band shares: the picture, the two passes and the sizes of the working memory.
struct Plan {
  const Kernels* kernels = nullptr;
  const uint8_t* source = nullptr;
  size_t sourceStride = 0;
  uint8_t* destination = nullptr;
  size_t destinationStride = 0;
  size_t width = 0, height = 0;
  unsigned sampleBytes = 0;
  std::optional<Setup> across, down;
  size_t rowBytes = 0, pitch = 0, bandRows = 0, ringRows = 0, pad = 0, steps = 0;
  size_t ringBytes = 0, sumsBytes = 0, blockInBytes = 0, blockOutBytes = 0, totalsBytes = 0;
  // Rows go to the sink instead of the destination when there is one.
  const RowSink* sink = nullptr;

  // Output rows each end of a band that its neighbours read as source rows.
  size_t edgeRows() const { return down ? size_t{down->z} + 1 : 0; }
  // The ring, row 0, the sums, the two blocks, one output row for the sink and the band's first sums.
  size_t workingBytes() const {
    return ringBytes + 2 * pitch + sumsBytes + blockInBytes + blockOutBytes + totalsBytes;
  }
};

// Output rows [y0, y1) into the destination (or the sink), or into `aside` for the rows a band keeps
// aside (asideRows of them at each end; 0 for none). `memory` holds plan.workingBytes().
void blurBand(const Plan& plan, size_t y0, size_t y1, uint8_t* memory, uint8_t* aside, size_t asideRows) {
  const Kernels& kernels = *plan.kernels;
  const size_t width = plan.width, height = plan.height, rowBytes = plan.rowBytes, pitch = plan.pitch;
  const size_t zDown = plan.down ? plan.down->z : 0;
  // The source rows the band blurs along: its own, and z + 1 beyond each end for the columns.
  const size_t ya = plan.down ? (y0 > zDown + 1 ? y0 - zDown - 1 : 0) : y0;
  const size_t yb = plan.down ? std::min(height, y1 + zDown + 1) : y1;

  uint8_t* const ring = memory;
  uint8_t* const firstRow = ring + plan.ringBytes;  // row 0 stays needed after its ring slot is reused
  uint16_t* const sums = reinterpret_cast<uint16_t*>(firstRow + pitch);
  uint8_t* const blockIn = firstRow + pitch + plan.sumsBytes;
  uint8_t* const blockOut = blockIn + plan.blockInBytes;
  uint8_t* const sinkRow = blockOut + plan.blockOutBytes;
  uint32_t* const totals = reinterpret_cast<uint32_t*>(sinkRow + pitch);
  std::memset(blockIn, 0, plan.blockInBytes);  // lanes beyond the last band's rows are computed, never used

  auto blurredRow = [&](size_t y) -> const uint8_t* {
    return y == 0 ? firstRow : ring + ((y - ya) % plan.ringRows) * pitch;
  };
  const size_t bandHeight = y1 - y0, kept = std::min(2 * asideRows, bandHeight);
  auto outputRow = [&](size_t y) -> uint8_t* {
    if (y - y0 < asideRows) return aside + (y - y0) * rowBytes;
    if (y1 - y <= asideRows) return aside + (kept - (y1 - y)) * rowBytes;
    return plan.sink ? sinkRow : plan.destination + y * plan.destinationStride;
  };
  auto emit = [&](size_t y, const uint8_t* row) {
    if (plan.sink && row == sinkRow) (*plan.sink)(y, row);
  };

  size_t nextOutput = y0;
  for (size_t r0 = ya; r0 < yb; r0 += plan.bandRows) {
    const size_t rows = std::min(plan.bandRows, yb - r0);
    uint8_t* const slot = ring + ((r0 - ya) % plan.ringRows) * pitch;
    const uint8_t* const band = plan.source + r0 * plan.sourceStride;
    if (plan.across) {
      const size_t pad = plan.pad;
      kernels.gather(band, plan.sourceStride, width, rows, plan.sampleBytes, blockIn, pad);
      for (size_t i = 0; i < pad; ++i) {
        std::memcpy(blockIn + i * kBlockStepBytes, blockIn + pad * kBlockStepBytes, kBlockStepBytes);
        std::memcpy(blockIn + (pad + width + i) * kBlockStepBytes,
                    blockIn + (pad + width - 1) * kBlockStepBytes, kBlockStepBytes);
      }
      kernels.blur(blockIn, width, *plan.across, blockOut, kBlockStepBytes, kBlockStepBytes);
      kernels.scatter(blockOut, width, rows, plan.sampleBytes, slot, pitch);
    } else {
      for (size_t i = 0; i < rows; ++i) std::memcpy(slot + i * pitch, band + i * plan.sourceStride, rowBytes);
    }
    if (r0 == 0) std::memcpy(firstRow, slot, rowBytes);

    if (!plan.down) {
      for (size_t i = 0; i < rows; ++i) {
        if (plan.sink)
          (*plan.sink)(r0 + i, slot + i * pitch);
        else
          std::memcpy(outputRow(r0 + i), slot + i * pitch, rowBytes);
      }
      continue;
    }
    const Setup& s = *plan.down;
    const size_t lastBlurred = r0 + rows - 1;
    while (nextOutput < y1 && std::min(nextOutput + s.z + 1, height - 1) <= lastBlurred) {
      if (nextOutput == y0) {
        // M = f (c(y0 - z - 1) + ... + c(y0 + z)), rows beyond the picture repeating its edge rows;
        // summed a whole row at a time, along the rows.
        std::fill(totals, totals + rowBytes, 0u);
        auto addRow = [&](const uint8_t* row, uint32_t times) {
          for (size_t i = 0; i < rowBytes; ++i) totals[i] += times * row[i];
        };
        for (size_t j = y0 - std::min<size_t>(y0, s.z + 1); j < y0 + s.z + 1; ++j)
          addRow(blurredRow(std::min(j, height - 1)), 1);
        if (y0 < s.z + 1) addRow(firstRow, uint32_t(s.z + 1 - y0));
        for (size_t i = 0; i < rowBytes; ++i) sums[i] = static_cast<uint16_t>(totals[i] * s.f);
      }
      const uint8_t* lead = blurredRow(std::min(nextOutput + s.z + 1, height - 1));
      const uint8_t* trail = blurredRow(nextOutput >= s.z + 1 ? nextOutput - s.z - 1 : 0);
      uint8_t* const out = outputRow(nextOutput);
      kernels.column(lead, trail, sums, out, rowBytes, s);
      emit(nextOutput, out);
      ++nextOutput;
    }
  }
}

bool overlaps(const uint8_t* a, size_t aStride, const uint8_t* b, size_t bStride, size_t rowBytes,
              size_t rows) {
  const uint8_t* aEnd = a + (rows - 1) * aStride + rowBytes;
  const uint8_t* bEnd = b + (rows - 1) * bStride + rowBytes;
  return a < bEnd && b < aEnd;
}

}  // namespace

bool blurImage(const Kernels& kernels, const uint8_t* source, size_t sourceStride, uint8_t* destination,
               size_t destinationStride, size_t width, size_t height, unsigned sampleBytes, double boxWidth) {
  if (width == 0 || height == 0) return true;
  return blurImageInBands(kernels, source, sourceStride, destination, destinationStride, width, height,
                          sampleBytes, boxWidth, bandsFor(boxWidth, height, sampleBytes));
}

size_t bandsFor(double boxWidth, size_t height, unsigned sampleBytes) {
  // A band re-reads 2z + 2 rows of its neighbours: bands of several times that keep the extra small.
  const std::optional<Setup> down = makeSetup(boxWidth, height, sampleBytes);
  return base::bandCount(height, std::max<size_t>(64, 8 * (down ? down->z + 1 : 1)));
}

namespace {

bool blurInBands(const Kernels& kernels, const uint8_t* source, size_t sourceStride, uint8_t* destination,
                 size_t destinationStride, const RowSink* sink, size_t width, size_t height,
                 unsigned sampleBytes, double boxWidth, size_t count) {
  if (width == 0 || height == 0) return true;
  KL_ASSERT(count >= 1 && count <= height);
  if (width > SIZE_MAX / 64 / kBlockStepBytes) return false;
  Plan plan;
  plan.kernels = &kernels;
  plan.source = source;
  plan.sourceStride = sourceStride;
  plan.destination = destination;
  plan.destinationStride = destinationStride;
  plan.width = width;
  plan.height = height;
  plan.sampleBytes = sampleBytes;
  plan.sink = sink;
  plan.across = makeSetup(boxWidth, width, sampleBytes);
  plan.down = makeSetup(boxWidth, height, sampleBytes);
  plan.rowBytes = width * sampleBytes;
  plan.pitch = roundUp(plan.rowBytes, kBlockStepBytes);
  plan.bandRows = kBlockStepBytes / sampleBytes;
  const size_t zDown = plan.down ? plan.down->z : 0;
  // Column output row y needs the blurred rows y - z - 1 .. y + z + 1; when the band after it is
  // written, the oldest row still needed is 2z + 2 rows behind the band's first.
  plan.ringRows = roundUp(2 * zDown + 2 + plan.bandRows, plan.bandRows);
  plan.pad = plan.across ? size_t{plan.across->z} + 1 : 0;
  plan.steps = width + 2 * plan.pad;
  plan.ringBytes = plan.ringRows * plan.pitch;
  plan.sumsBytes = roundUp(plan.rowBytes * sizeof(uint16_t), kBlockStepBytes);
  plan.blockInBytes = plan.steps * kBlockStepBytes;
  plan.blockOutBytes = width * kBlockStepBytes;
  plan.totalsBytes = plan.down ? roundUp(plan.rowBytes * sizeof(uint32_t), kBlockStepBytes) : 0;

  // A sink may write the source row it is handed.
  const bool inPlace =
      count > 1 && plan.down &&
      (sink || overlaps(source, sourceStride, destination, destinationStride, plan.rowBytes, height));
  const size_t asideRows = inPlace ? plan.edgeRows() : 0;

  // All memory first, so that nothing is written when some is missing.
  std::vector<AlignedBuffer> memory(count);
  std::vector<size_t> asideOffset(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const base::Band band = base::bandOf(height, count, i);
    const size_t aside = std::min(2 * asideRows, band.end - band.first) * plan.rowBytes;
    asideOffset[i] = roundUp(plan.workingBytes(), kBlockStepBytes);
    memory[i] = allocateAligned(asideOffset[i] + aside);
    if (!memory[i]) return false;
  }
  base::runBands(height, count, [&](size_t i, size_t first, size_t end) {
    blurBand(plan, first, end, memory[i].get(), memory[i].get() + asideOffset[i], asideRows);
  });
  if (asideRows > 0) {
    for (size_t i = 0; i < count; ++i) {
      const base::Band band = base::bandOf(height, count, i);
      const size_t kept = std::min(2 * asideRows, band.end - band.first);
      for (size_t k = 0; k < kept; ++k) {
        const size_t y = k < asideRows ? band.first + k : band.end - (kept - k);
        const uint8_t* row = memory[i].get() + asideOffset[i] + k * plan.rowBytes;
        if (sink)
          (*sink)(y, row);
        else
          std::memcpy(destination + y * destinationStride, row, plan.rowBytes);
      }
    }
  }
  return true;
}

}  // namespace

bool blurImageInBands(const Kernels& kernels, const uint8_t* source, size_t sourceStride,
                      uint8_t* destination, size_t destinationStride, size_t width, size_t height,
                      unsigned sampleBytes, double boxWidth, size_t count) {
  return blurInBands(kernels, source, sourceStride, destination, destinationStride, nullptr, width, height,
                     sampleBytes, boxWidth, count);
}

bool blurImageIntoSink(const Kernels& kernels, const uint8_t* source, size_t sourceStride, size_t width,
                       size_t height, unsigned sampleBytes, double boxWidth, const RowSink& sink,
                       size_t count) {
  return blurInBands(kernels, source, sourceStride, nullptr, 0, &sink, width, height, sampleBytes, boxWidth,
                     count);
}

}  // namespace klblur
