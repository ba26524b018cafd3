#pragma once

// The versions of the bilinear row sampler (kernels::RowKernels::bilinear) for each instruction-set
// level. Internal to the drawing layer: PixelKernels.cpp puts them in its tables.

#include <cstdint>

#include "Platform/gfx/PixelKernels.h"

namespace gfx::kernels::detail {

void bilinearPortable(const BilinearSource& source, int32_t x, int32_t y, int32_t dx, int32_t dy, int n,
                      uint32_t* out);
void halvePortable(const BilinearSource& source, int x, int y, int n, uint32_t* out);
#if defined(__x86_64__) || defined(__i386__)
void halveSse2(const BilinearSource& source, int x, int y, int n, uint32_t* out);
void bilinearSse2(const BilinearSource& source, int32_t x, int32_t y, int32_t dx, int32_t dy, int n,
                  uint32_t* out);
void bilinearAvx2(const BilinearSource& source, int32_t x, int32_t y, int32_t dx, int32_t dy, int n,
                  uint32_t* out);
#endif

}  // namespace gfx::kernels::detail
