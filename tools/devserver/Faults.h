#pragma once

// Faults injected on purpose, for the client's reliability tests: added latency, error envelopes,
// dropped connections and truncated bodies, each at a rate from 0 to 1. The draws come from one
// generator seeded with --fault-seed, so that the same requests sent one after another meet the same
// faults on every run.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

namespace devserver {

struct FaultOptions {
  int64_t latencyMilliseconds = 0;
  double errorRate = 0;
  double dropRate = 0;
  double truncateRate = 0;
  uint64_t seed = 1;
};

enum class Fault { none, error, drop, truncate };

class Faults {
 public:
  explicit Faults(const FaultOptions& options) : options_(options), random_(options.seed) {}

  std::chrono::milliseconds latency() const {
    return std::chrono::milliseconds(options_.latencyMilliseconds);
  }
  // The fault for the next request: one draw decides among error, drop, truncation and none.
  Fault next();

 private:
  FaultOptions options_;
  std::mutex mutex_;
  std::mt19937_64 random_;
};

}  // namespace devserver
