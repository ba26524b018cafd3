/*
 * Reads the processor's features once and reduces them to a CpuLevel. The level in force lives in
 * one atomic; it starts as the supported level, lowered by an environment variable, and
 * ScopedCpuLevel can swap it. cpuFeatures() and cpuSupportedLevel() cache their results in
 * function-local statics, so detection runs at the first call. cpuLevel() reads the atomic, and
 * its first use also reads the environment once.
 */
#include "Platform/base/CpuFeatures.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace base {

namespace {

CpuFeatures readFeatures() {
  CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  // The runtime behind these builtins reads CPUID once and reports AVX and AVX2 only when XGETBV
  // says the operating system saves the 256-bit registers.
  __builtin_cpu_init();
  f.sse2 = __builtin_cpu_supports("sse2");
  f.ssse3 = __builtin_cpu_supports("ssse3");
  f.sse41 = __builtin_cpu_supports("sse4.1");
  f.avx = __builtin_cpu_supports("avx");
  f.avx2 = __builtin_cpu_supports("avx2");
  // Reported only when XGETBV says the operating system saves the mask and 512-bit registers.
  f.avx512f = __builtin_cpu_supports("avx512f");
  f.avx512bw = __builtin_cpu_supports("avx512bw");
  f.avx512vl = __builtin_cpu_supports("avx512vl");
  f.avx512vbmi = __builtin_cpu_supports("avx512vbmi");
#endif
  return f;
}

CpuLevel levelOf(const CpuFeatures& f) {
  // All five features are needed together. The AVX512 level further needs all four AVX-512
  // subsets, so a processor with AVX-512F but no VBMI stays at AVX2.
  const bool avx2 = f.sse2 && f.ssse3 && f.sse41 && f.avx && f.avx2;
  if (avx2 && f.avx512f && f.avx512bw && f.avx512vl && f.avx512vbmi) return CpuLevel::AVX512;
  if (avx2) return CpuLevel::AVX2;
  if (f.sse2) return CpuLevel::SSE2;
  return CpuLevel::Baseline;
}

// Levels compare by enum value, from Baseline 0 to AVX512 3.
CpuLevel lower(CpuLevel a, CpuLevel b) { return static_cast<int>(a) < static_cast<int>(b) ? a : b; }

std::atomic<int>& levelInForce() {
  // A local static is set up once even with concurrent callers, so an unknown name is reported
  // only once.
  static std::atomic<int> level{[] {
    std::string problem;
    const CpuLevel chosen =
        cpuLevelFromEnvironment(std::getenv("KLMOBILE_CPU"), cpuSupportedLevel(), &problem);
    if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
    return static_cast<int>(chosen);
  }()};
  return level;
}

}  // namespace

const CpuFeatures& cpuFeatures() {
  static const CpuFeatures features = readFeatures();
  return features;
}

CpuLevel cpuSupportedLevel() {
  static const CpuLevel level = levelOf(cpuFeatures());
  return level;
}

CpuLevel cpuLevel() { return static_cast<CpuLevel>(levelInForce().load(std::memory_order_relaxed)); }

const char* cpuLevelName(CpuLevel level) {
  switch (level) {
    case CpuLevel::Baseline:
      return "baseline";
    case CpuLevel::SSE2:
      return "sse2";
    case CpuLevel::AVX2:
      return "avx2";
    case CpuLevel::AVX512:
      return "avx512";
  }
  return "unknown";
}

std::optional<CpuLevel> cpuLevelNamed(std::string_view name) {
  std::string lowered(name);
  // Lowercased so that "AVX2" matches "avx2".
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const CpuLevel level : kAllCpuLevels)
    if (lowered == cpuLevelName(level)) return level;
  return std::nullopt;
}

CpuLevel cpuLevelFromEnvironment(const char* value, CpuLevel supported, std::string* problem) {
  // A null or empty value keeps the supported level.
  if (!value || !*value) return supported;
  const std::optional<CpuLevel> asked = cpuLevelNamed(value);
  if (!asked) {
    if (problem)
      *problem = std::string("KLMOBILE_CPU=") + value +
                 " is not one of baseline, sse2, avx2, avx512; using " + cpuLevelName(supported) + ".";
    return supported;
  }
  // Asking for avx512 on a processor that supports avx2 gives avx2.
  return lower(*asked, supported);
}

ScopedCpuLevel::ScopedCpuLevel(CpuLevel level)
    : previous_(cpuLevel()), level_(lower(level, cpuSupportedLevel())) {
  levelInForce().store(static_cast<int>(level_), std::memory_order_relaxed);
}

ScopedCpuLevel::~ScopedCpuLevel() {
  levelInForce().store(static_cast<int>(previous_), std::memory_order_relaxed);
}

}  // namespace base
