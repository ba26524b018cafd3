/*
 * Asks the processor about AVX2 once; other architectures answer false.
 */
#include "Classes/imaging/KLCpuFeatures.h"

bool KLCpuHasAVX2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
#else
  return false;
#endif
}
