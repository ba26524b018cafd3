#include "Platform/base/ParallelBands.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/base/Assert.h"

namespace base {

namespace {

// More threads than this for one job is a mistake in a setting, not a machine.
constexpr size_t kMostThreads = 256;

std::atomic<size_t>& countInForce() {
  static std::atomic<size_t> count{[] {
    std::string problem;
    const size_t chosen =
        threadCountFromEnvironment(std::getenv("KLMOBILE_THREADS"), processorCount(), &problem);
    if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
    return chosen;
  }()};
  return count;
}

using IndexedBody = std::function<void(size_t index, size_t first, size_t end)>;

// The threads beside the caller. Bands are handed out under the mutex, so a thread that wakes late
// never takes a band of a job other than the one it looked at.
class Pool {
 public:
  static Pool& shared() {
    static Pool* pool = new Pool;  // never destroyed: its threads may wait for work at exit
    return *pool;
  }

  // False when another job is running; the caller then runs its bands itself.
  bool run(size_t rows, size_t count, const IndexedBody& body) {
    std::unique_lock running(running_, std::try_to_lock);
    if (!running.owns_lock()) return false;
    {
      std::lock_guard lock(mutex_);
      while (threads_.size() + 1 < count) threads_.emplace_back([this] { work(); });
      body_ = &body;
      rows_ = rows;
      count_ = count;
      next_ = 0;
      done_ = 0;
      ++job_;
    }
    wake_.notify_all();
    std::unique_lock lock(mutex_);
    runBands(lock, job_);
    finished_.wait(lock, [&] { return done_ == count_; });
    body_ = nullptr;
    return true;
  }

 private:
  Pool() = default;

  // Takes bands of job `job` while there are any; called and returns with the lock held.
  void runBands(std::unique_lock<std::mutex>& lock, uint64_t job) {
    while (job_ == job && next_ < count_) {
      const size_t index = next_++;
      const IndexedBody& body = *body_;
      const Band band = bandOf(rows_, count_, index);
      lock.unlock();
      body(index, band.first, band.end);
      lock.lock();
      if (++done_ == count_) finished_.notify_all();
    }
  }

  void work() {
    std::unique_lock lock(mutex_);
    uint64_t seen = 0;
    for (;;) {
      wake_.wait(lock, [&] { return job_ != seen; });
      seen = job_;
      runBands(lock, seen);
    }
  }

  std::mutex running_;  // held by the caller of the job in progress
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::vector<std::thread> threads_;
  const IndexedBody* body_ = nullptr;
  size_t rows_ = 0, count_ = 0, next_ = 0, done_ = 0;
  uint64_t job_ = 0;
};

}  // namespace

size_t processorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<size_t>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

size_t threadCountFromEnvironment(const char* value, size_t processors, std::string* problem) {
  if (!value || !*value) return processors;
  char* end = nullptr;
  errno = 0;
  const long long asked = std::strtoll(value, &end, 10);
  if (*end != '\0' || errno != 0 || asked < 1) {
    if (problem)
      *problem = std::string("KLMOBILE_THREADS=") + value + " is not a whole number from 1; using " +
                 std::to_string(processors) + ".";
    return processors;
  }
  return std::min(processors, static_cast<size_t>(asked));
}

size_t threadCount() { return countInForce().load(std::memory_order_relaxed); }

size_t bandCount(size_t rows, size_t minBandRows) {
  if (rows == 0) return 0;
  return std::clamp<size_t>(rows / std::max<size_t>(minBandRows, 1), 1, threadCount());
}

Band bandOf(size_t rows, size_t count, size_t index) {
  const size_t base = rows / count, extra = rows % count;
  const size_t first = index * base + std::min(index, extra);
  return {first, first + base + (index < extra ? 1 : 0)};
}

void runBands(size_t rows, size_t count, const IndexedBody& body) {
  KL_ASSERT(count <= rows);
  if (count > 1 && Pool::shared().run(rows, count, body)) return;
  for (size_t i = 0; i < count; ++i) {
    const Band band = bandOf(rows, count, i);
    body(i, band.first, band.end);
  }
}

void forEachBand(size_t rows, size_t minBandRows, const std::function<void(size_t first, size_t end)>& body) {
  runBands(rows, bandCount(rows, minBandRows), [&](size_t, size_t first, size_t end) { body(first, end); });
}

ScopedThreadCount::ScopedThreadCount(size_t count) : previous_(threadCount()) {
  countInForce().store(std::clamp<size_t>(count, 1, kMostThreads), std::memory_order_relaxed);
}

ScopedThreadCount::~ScopedThreadCount() { countInForce().store(previous_, std::memory_order_relaxed); }

}  // namespace base
