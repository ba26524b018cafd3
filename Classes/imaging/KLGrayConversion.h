#pragma once

// The gray conversion's row loops at each instruction-set level: every 32-bit pixel (A, R, G, B,
// premultiplied) becomes the luminance of its colour, gfx::kernels::luminance, (77 R + 150 G + 29 B +
// 128) >> 8, the byte drawing the pixel over blank gray leaves. Every level gives the same bytes.

#include <cstddef>
#include <cstdint>

#include "Platform/base/CpuFeatures.h"

namespace klpixels {

using GrayRowFn = void (*)(uint8_t* gray, const uint8_t* pixels, size_t width);

// The drawing context's own loop (gfx::kernels::grayFromArgb), the baseline level's.
void grayRowPortable(uint8_t* gray, const uint8_t* pixels, size_t width);
#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels a step; reach it through grayRowFor. The AVX2 level uses it too.
void grayRowSse2(uint8_t* gray, const uint8_t* pixels, size_t width);
#endif
// The loop of one level, which the processor must run (level <= base::cpuSupportedLevel()).
GrayRowFn grayRowFor(base::CpuLevel level);

}  // namespace klpixels
