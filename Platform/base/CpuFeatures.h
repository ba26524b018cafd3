#pragma once

// The one place where the program decides which instruction sets its kernels may use.
//
// A handful of loops (the box blur, the colour matrix, the row blends of the drawing context) come
// in several versions: plain C++, and hand-written vector code for x86-64 processors with SSE2, with
// AVX2 or with AVX-512. Each layer keeps its own table of those versions, function pointers fixed when the
// program is built. Which table runs is decided here and nowhere else: the processor's features
// are read once (CPUID, through the compiler's runtime, which also checks that the operating
// system saves the wide registers), reduced to a CpuLevel, and every layer asks cpuLevel() instead
// of asking the processor itself. So a kernel never runs on a machine without its instructions,
// and one switch lowers all of them at once:
//
//   KLMOBILE_CPU=baseline|sse2|avx2|avx512
//                                     read once, at the first question; a level above what the
//                                     processor runs is lowered to it, an unknown name is
//                                     reported on stderr and ignored.
//
// Benchmarks use the variable to time each level in turn; tests use ScopedCpuLevel to run the same
// operation at every level and compare the bytes. Every version of a kernel gives the same bytes,
// so the level changes speed, never results.
//
// Adding a kernel: compile its vector code for the level's instruction set with a target attribute
// or pragma (SSE2 needs none on x86-64, where it is part of the architecture), never with a global
// -m flag, which would let the compiler use those instructions everywhere; put it in the layer's
// table, and let the layer's kernelsFor(level) hand it out from that level up. A kernel that needs
// a feature beyond its level's (say SSE4.1 at the SSE2 level) needs a new level here first.

#include <optional>
#include <string_view>

#include "Platform/base/Assert.h"

namespace base {

// What the processor runs, as far as any kernel here cares; all false off x86.
struct CpuFeatures {
  bool sse2 = false;
  bool ssse3 = false;
  bool sse41 = false;
  bool avx = false;  // also: the operating system saves the 256-bit registers
  bool avx2 = false;
  // also: the operating system saves the 512-bit and mask registers
  bool avx512f = false;
  bool avx512bw = false;
  bool avx512vl = false;
  bool avx512vbmi = false;
};

// Instruction-set levels, each including everything below it.
//   Baseline: plain C++ only (what the compiler makes of it for the build's target).
//   SSE2:     hand-written SSE2 (every x86-64 processor).
//   AVX2:     hand-written AVX2, with AVX, SSE4.1 and SSSE3 beside it.
//   AVX512:   hand-written AVX-512 with its byte and word instructions (BW), the 128- and 256-bit
//             forms (VL) and the byte permutes (VBMI).
enum class CpuLevel { Baseline = 0, SSE2 = 1, AVX2 = 2, AVX512 = 3 };

inline constexpr CpuLevel kAllCpuLevels[] = {CpuLevel::Baseline, CpuLevel::SSE2, CpuLevel::AVX2,
                                             CpuLevel::AVX512};

// The processor's features, read once.
const CpuFeatures& cpuFeatures();

// The highest level the processor runs.
CpuLevel cpuSupportedLevel();

// The level kernels are chosen for: cpuSupportedLevel(), lowered by KLMOBILE_CPU or by a
// ScopedCpuLevel. Cheap enough to ask once per row.
CpuLevel cpuLevel();

// The one choice of an implementation by level: one of four values (kernel tables, functions), for a
// level the processor runs. Code without SSE2, AVX2 or AVX-512 versions on this architecture passes its
// baseline for the others.
template <typename T>
T forCpuLevel(CpuLevel level, T baseline, T sse2, T avx2, T avx512) {
  KL_ASSERT(static_cast<int>(level) <= static_cast<int>(cpuSupportedLevel()));
  switch (level) {
    case CpuLevel::AVX512:
      return avx512;
    case CpuLevel::AVX2:
      return avx2;
    case CpuLevel::SSE2:
      return sse2;
    case CpuLevel::Baseline:
      break;
  }
  return baseline;
}

// The same for code whose best version is an AVX2 one: the AVX-512 level runs it too.
template <typename T>
T forCpuLevel(CpuLevel level, T baseline, T sse2, T avx2) {
  return forCpuLevel(level, baseline, sse2, avx2, avx2);
}

// "baseline", "sse2", "avx2", "avx512".
const char* cpuLevelName(CpuLevel level);
// The level of a name (lower or upper case); nullopt for any other text.
std::optional<CpuLevel> cpuLevelNamed(std::string_view name);

// The level KLMOBILE_CPU's value asks for on a processor that runs `supported`: the lower of the
// two, or `supported` when the value is missing. An unknown name gives `supported` and a message
// for stderr in `problem`.
CpuLevel cpuLevelFromEnvironment(const char* value, CpuLevel supported, std::string* problem);

// For tests and benchmarks: kernels are chosen for `level` (lowered to what the processor runs)
// until this goes away; then the previous level is back. Not for use while other threads run
// kernels whose level matters to the caller.
class ScopedCpuLevel {
 public:
  explicit ScopedCpuLevel(CpuLevel level);
  ~ScopedCpuLevel();
  ScopedCpuLevel(const ScopedCpuLevel&) = delete;
  ScopedCpuLevel& operator=(const ScopedCpuLevel&) = delete;

  // The level in force: the one asked for, unless the processor cannot run it.
  CpuLevel level() const { return level_; }

 private:
  CpuLevel previous_;
  CpuLevel level_;
};

}  // namespace base
