#pragma once

// The colour matrix with AVX2: the four outputs of a pixel as the four lanes of one vector, each lane
// summed in the same order as the portable loop, so the results are the same.

#include "Classes/imaging/KLPixelBuffer.h"

namespace klpixels {

// False (nothing done) when the processor or the build has no AVX2.
bool applyColorMatrixAvx2(const KLPixelBuffer& pixels, const double matrix[20]);
// The plain loop, used where AVX2 is missing.
void applyColorMatrixPortable(const KLPixelBuffer& pixels, const double matrix[20]);

}  // namespace klpixels
