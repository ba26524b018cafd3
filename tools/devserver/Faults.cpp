#include "tools/devserver/Faults.h"

namespace devserver {

Fault Faults::next() {
  if (options_.errorRate <= 0 && options_.dropRate <= 0 && options_.truncateRate <= 0) return Fault::none;
  double draw;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    draw = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
  }
  // The rates share one draw: [0, error) errors, then drops, then truncations.
  if (draw < options_.errorRate) return Fault::error;
  if (draw < options_.errorRate + options_.dropRate) return Fault::drop;
  if (draw < options_.errorRate + options_.dropRate + options_.truncateRate) return Fault::truncate;
  return Fault::none;
}

}  // namespace devserver
