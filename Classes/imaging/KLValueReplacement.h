#pragma once

// Value replacement (ReplaceValueFromMaskRow) in vector code: each colour byte c of a pixel becomes
// floor(c v / m), v the mask byte and m the pixel's brightest colour byte. The plain loop divides
// through 64-bit reciprocals one pixel at a time; a level with a loop of its own divides 16 pixels at
// once, and gives the same bytes.

#include <cstddef>
#include <cstdint>

#include "Platform/base/CpuFeatures.h"

namespace klpixels {

using ValueRowFn = void (*)(uint8_t* pixels, const uint8_t* mask, size_t width);

#if defined(__x86_64__) || defined(__i386__)
// Reach this through valueRowFor, which checks that the processor runs it.
void replaceValueRowAvx512(uint8_t* pixels, const uint8_t* mask, size_t width);
#endif

// The vector loop of `level`, which the processor must run; nullptr where the plain loop is the level's.
ValueRowFn valueRowFor(base::CpuLevel level);

}  // namespace klpixels
