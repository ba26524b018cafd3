#pragma once

// The colour matrix with AVX2: the four outputs of a pixel as the four lanes of one vector, each lane
// summed in the same order as the portable loop, so the results are the same.

#include "Classes/imaging/KLPixelBuffer.h"
#include "Platform/base/CpuFeatures.h"

namespace klpixels {

using ColorMatrixFn = void (*)(const KLPixelBuffer& pixels, const double matrix[20]);

// The plain loop, used below the AVX2 level.
void applyColorMatrixPortable(const KLPixelBuffer& pixels, const double matrix[20]);
#if defined(__x86_64__) || defined(__i386__)
// The AVX2 loop; reach it through colorMatrixFor, which checks that the processor runs it.
void applyColorMatrixAvx2(const KLPixelBuffer& pixels, const double matrix[20]);
#endif
// The loop of one level, which the processor must run (level <= base::cpuSupportedLevel()).
ColorMatrixFn colorMatrixFor(base::CpuLevel level);

}  // namespace klpixels
