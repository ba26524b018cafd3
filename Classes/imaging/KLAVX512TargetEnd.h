// No include guard: closes the stretch KLAVX512TargetBegin.h opened.

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif
