#pragma once

// The colour matrix loops of each instruction-set level. The vector loops hold several outputs of a
// pixel in the lanes of a register, each lane summed in the same order as the portable loop and
// rounded the same way (to nearest, ties to even, then clamped to 0 .. 255; NaN gives 0), so every
// level gives the same bytes.

#include "Classes/imaging/KLPixelBuffer.h"
#include "Platform/base/CpuFeatures.h"

namespace klpixels {

using ColorMatrixFn = void (*)(const KLPixelBuffer& pixels, const double matrix[20]);

// The plain loop, the baseline level's.
void applyColorMatrixPortable(const KLPixelBuffer& pixels, const double matrix[20]);
#if defined(__x86_64__) || defined(__i386__)
// Reach these through colorMatrixFor, which checks that the processor runs them.
void applyColorMatrixSse2(const KLPixelBuffer& pixels, const double matrix[20]);    // outputs in pairs
void applyColorMatrixAvx2(const KLPixelBuffer& pixels, const double matrix[20]);    // all four at once
void applyColorMatrixAvx512(const KLPixelBuffer& pixels, const double matrix[20]);  // eight pixels at once
#endif
// The loop of one level, which the processor must run (level <= base::cpuSupportedLevel()).
ColorMatrixFn colorMatrixFor(base::CpuLevel level);

}  // namespace klpixels
