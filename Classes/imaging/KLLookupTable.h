#pragma once

// Lookup-table loops in vector code. ApplyLUT maps bytes through a table of 256 entries: every byte
// of 1-byte pixels, the colour bytes (not alpha, byte 0) of 4-byte ones. Its plain loops look up one
// byte (or, on large pictures, two) at a time; where the processor can look up bytes in registers
// (AVX-512 VBMI permutes 64 bytes through 128 table entries in one instruction) a level has a loop of
// its own, which gives the same bytes.

#include <cstddef>
#include <cstdint>

#include "Classes/imaging/KLPixelBuffer.h"
#include "Platform/base/CpuFeatures.h"

namespace klpixels {

// Maps the rows of `pixels` (1 or 4 bytes a pixel) through `table` as ApplyLUT does.
using LookupTableFn = void (*)(const KLPixelBuffer& pixels, const uint8_t table[256]);

#if defined(__x86_64__) || defined(__i386__)
// Reach this through lookupTableFor, which checks that the processor runs it.
void applyLookupTableAvx512(const KLPixelBuffer& pixels, const uint8_t table[256]);
#endif

// The vector loop of `level`, which the processor must run; nullptr where ApplyLUT's plain loops are
// the level's.
LookupTableFn lookupTableFor(base::CpuLevel level);

// Maps n bytes from `in` to `out` (the same bytes, or bytes apart), every byte, as LookUpBytes does.
using LookupBytesFn = void (*)(const uint8_t* in, uint8_t* out, size_t n, const uint8_t table[256]);
// The same for LookUpBytes.
LookupBytesFn lookupBytesFor(base::CpuLevel level);

}  // namespace klpixels
