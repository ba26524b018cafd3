// No include guard: included at the start of each stretch of code compiled for the AVX-512 level,
// which KLAVX512TargetEnd.h closes. Include nothing between the two but headers written for it (their
// inline functions would be compiled for AVX-512 too), and include <immintrin.h> before.
//
// The instruction sets are the level's (base::CpuLevel::AVX512: AVX-512 F, BW, VL and VBMI). Files
// compiled with it are built without fused multiply-add contraction (see Classes/CMakeLists.txt).

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi")
// GCC 12's own intrinsics start several results from a deliberately undefined register and then
// warn that it is or may be used uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
