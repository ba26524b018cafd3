// The instruction-set level: what the processor reports, what KLMOBILE_CPU asks for, and the scoped
// override of tests and benchmarks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "Platform/base/CpuFeatures.h"

namespace {

using base::CpuLevel;

TEST(CpuFeatures, SupportedLevelNeedsEveryFeatureItsKernelsUse) {
  const base::CpuFeatures& f = base::cpuFeatures();
  const CpuLevel supported = base::cpuSupportedLevel();
  if (supported >= CpuLevel::SSE2) {
    EXPECT_TRUE(f.sse2);
  }
  // AVX2 kernels also use SSSE3, SSE4.1 and AVX, so all four must be present. The else branch
  // checks the converse: a processor with every AVX2 feature must not be reported below AVX2.
  if (supported >= CpuLevel::AVX2) {
    EXPECT_TRUE(f.ssse3 && f.sse41 && f.avx && f.avx2);
  } else {
    EXPECT_FALSE(f.sse2 && f.ssse3 && f.sse41 && f.avx && f.avx2) << "AVX2 runs here but the level is lower";
  }
  if (supported >= CpuLevel::AVX512) {
    EXPECT_TRUE(f.avx512f && f.avx512bw && f.avx512vl && f.avx512vbmi);
  } else if (supported == CpuLevel::AVX2) {
    EXPECT_FALSE(f.avx512f && f.avx512bw && f.avx512vl && f.avx512vbmi)
        << "AVX-512 with VBMI runs here but the level is lower";
  }
#if defined(__x86_64__)
  EXPECT_GE(supported, CpuLevel::SSE2) << "SSE2 is part of x86-64";
#endif
}

TEST(CpuFeatures, LevelsHaveNamesThatReadBack) {
  for (const CpuLevel level : base::kAllCpuLevels) {
    // Each level's name maps back to that level. Lookup ignores case, as "AVX2" and "Baseline"
    // show, but rejects partial, variant and padded spellings.
    EXPECT_EQ(base::cpuLevelNamed(base::cpuLevelName(level)), level);
  }
  EXPECT_EQ(base::cpuLevelNamed("AVX2"), CpuLevel::AVX2);
  EXPECT_EQ(base::cpuLevelNamed("Baseline"), CpuLevel::Baseline);
  for (const char* other : {"", "avx", "sse4.1", "avx512f", "avx-512", "sse2 ", "none"}) {
    EXPECT_EQ(base::cpuLevelNamed(other), std::nullopt) << other;
  }
}

TEST(CpuFeatures, EnvironmentLowersTheLevelButNeverRaisesIt) {
  struct Case {
    const char* value;
    CpuLevel supported, expected;
    bool problem;
  };
  // The result is the requested level clamped to the supported one: "avx2" on an SSE2 processor
  // gives SSE2, and "avx512" on an AVX2 processor gives AVX2. Unset or empty keeps the supported
  // level without complaint. An unknown name also keeps the supported level, but it fills problem.
  const Case cases[] = {
      {nullptr, CpuLevel::AVX2, CpuLevel::AVX2, false},
      {"", CpuLevel::SSE2, CpuLevel::SSE2, false},
      {"baseline", CpuLevel::AVX2, CpuLevel::Baseline, false},
      {"sse2", CpuLevel::AVX2, CpuLevel::SSE2, false},
      {"SSE2", CpuLevel::AVX2, CpuLevel::SSE2, false},
      {"avx2", CpuLevel::AVX2, CpuLevel::AVX2, false},
      {"avx2", CpuLevel::SSE2, CpuLevel::SSE2, false},
      {"avx2", CpuLevel::Baseline, CpuLevel::Baseline, false},
      {"fastest", CpuLevel::AVX2, CpuLevel::AVX2, true},
      {"avx512", CpuLevel::SSE2, CpuLevel::SSE2, false},
      {"AVX512", CpuLevel::AVX512, CpuLevel::AVX512, false},
      {"avx2", CpuLevel::AVX512, CpuLevel::AVX2, false},
      {"avx512", CpuLevel::AVX2, CpuLevel::AVX2, false},
      {"avx-512", CpuLevel::AVX512, CpuLevel::AVX512, true},
  };
  for (const Case& c : cases) {
    std::string problem;
    // problem is filled only for an unrecognized value, so it starts empty in each iteration.
    EXPECT_EQ(base::cpuLevelFromEnvironment(c.value, c.supported, &problem), c.expected)
        << (c.value ? c.value : "(unset)") << " on " << base::cpuLevelName(c.supported);
    if (c.problem) {
      // The message quotes the variable with its value and then lists the accepted names.
      EXPECT_NE(problem.find(std::string("KLMOBILE_CPU=") + c.value + " is not one of"), std::string::npos)
          << problem;
    } else {
      EXPECT_EQ(problem, "");
    }
  }
}

TEST(CpuFeatures, ScopedLevelNestsAndRestoresAndStaysWithinTheProcessor) {
  const CpuLevel original = base::cpuLevel();
  {
    base::ScopedCpuLevel baseline(CpuLevel::Baseline);
    EXPECT_EQ(baseline.level(), CpuLevel::Baseline);
    EXPECT_EQ(base::cpuLevel(), CpuLevel::Baseline);
    {
      // Asking for more than the processor supports yields the supported level, both from level()
      // and from cpuLevel().
      base::ScopedCpuLevel highest(CpuLevel::AVX512);
      EXPECT_EQ(highest.level(), base::cpuSupportedLevel());
      EXPECT_EQ(base::cpuLevel(), base::cpuSupportedLevel());
    }
    // Leaving the inner scope restores the enclosing override, not the original level.
    EXPECT_EQ(base::cpuLevel(), CpuLevel::Baseline);
  }
  EXPECT_EQ(base::cpuLevel(), original);
}

// KLMOBILE_CPU is read once, in a fresh process: each case runs in a child that starts over.
TEST(CpuFeaturesDeathTest, EnvironmentVariableSetsTheLevelOfTheProcess) {
  // The threadsafe style re-runs the test binary for each death statement, so each child reads
  // KLMOBILE_CPU afresh on start-up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* previous = std::getenv("KLMOBILE_CPU");
  const std::string saved = previous ? previous : "";
  // The exit code carries the level as 10 plus its enum value. The expectations below imply that
  // Baseline is 0 and AVX2 is 2, so Baseline exits with 10.
  auto exitWithLevel = [] { std::exit(10 + static_cast<int>(base::cpuLevel())); };
  const int supported = static_cast<int>(base::cpuSupportedLevel());

  setenv("KLMOBILE_CPU", "baseline", 1);
  EXPECT_EXIT(exitWithLevel(), testing::ExitedWithCode(10), "");
  setenv("KLMOBILE_CPU", "avx2", 1);
  // A request for avx2 is clamped: on a processor whose supported level is SSE2 (1), the child
  // exits with 11.
  EXPECT_EXIT(exitWithLevel(), testing::ExitedWithCode(10 + std::min(supported, 2)), "");
  setenv("KLMOBILE_CPU", "avx512", 1);
  // avx512 is the highest level, so the clamp always gives the supported level.
  EXPECT_EXIT(exitWithLevel(), testing::ExitedWithCode(10 + supported), "");
  setenv("KLMOBILE_CPU", "turbo", 1);
  // An unknown value keeps the supported level and prints the complaint on stderr, which the death
  // test matches.
  EXPECT_EXIT(exitWithLevel(), testing::ExitedWithCode(10 + supported),
              "KLMOBILE_CPU=turbo is not one of baseline, sse2, avx2, avx512");

  // Restore the variable so later tests and children in this process see what was there before.
  if (previous)
    setenv("KLMOBILE_CPU", saved.c_str(), 1);
  else
    unsetenv("KLMOBILE_CPU");
}

}  // namespace
