#pragma once

// Row work on every core the process may use: a fork-join over bands of rows on one pool of threads
// that lives as long as the process.
//
// forEachBand(rows, minBandRows, body) cuts rows 0 .. rows - 1 into consecutive bands, runs
// body(first, end) once for each band, the calling thread taking bands too, and returns when every
// band is done. The bands are as even as can be, at most threadCount() of them, each at least
// minBandRows rows (but never empty): so one band runs on the caller alone and starts no thread.
// Which thread runs which band is not defined, so a body must give the same bytes whatever the
// order: it writes only its own rows (or its own slot of a per-band result) and reads only what no
// other band writes.
//
// The threads are started at the first job that needs them and wait for work after it. One job
// runs at a time: a caller that finds the pool busy (another thread's job, or a body that itself
// calls forEachBand) runs its bands itself, one after the other, so nesting never deadlocks. A body
// must not throw; work that can fail records the failure in its band's slot.
//
//   KLMOBILE_THREADS=N   read once, at the first question: at most N threads (the caller
//                        included) for one job, never more than the processor count the process
//                        may use; 1 runs everything on the calling thread. Anything but a whole
//                        number from 1 is reported on stderr and ignored.
//
// Tests and benchmarks use ScopedThreadCount to run the same work on 1 and on several threads and
// compare the bytes, or time them.

#include <cstddef>
#include <functional>
#include <string>

namespace base {

// How many processors this process may run on (its affinity mask), at least 1.
size_t processorCount();

// The count KLMOBILE_THREADS's value asks for with `processors` available: the lower of the two,
// or `processors` when the value is missing. Anything else gives `processors` and a message for
// stderr in `problem`.
size_t threadCountFromEnvironment(const char* value, size_t processors, std::string* problem);

// The most threads one job uses: processorCount() lowered by KLMOBILE_THREADS, or a
// ScopedThreadCount's number.
size_t threadCount();

// The band count forEachBand uses for `rows` rows of at least `minBandRows` each.
size_t bandCount(size_t rows, size_t minBandRows);

// Band `index` of `count` over `rows` rows: [first, end). The first rows % count bands have one
// row more than the others.
struct Band {
  size_t first = 0, end = 0;
};
Band bandOf(size_t rows, size_t count, size_t index);

// Runs body(first, end) on each band of bandCount(rows, minBandRows), as described above.
void forEachBand(size_t rows, size_t minBandRows, const std::function<void(size_t first, size_t end)>& body);

// Runs body(index, first, end) on each of `count` bands (bandOf) of `rows` rows, as forEachBand
// does, for work that prepares one slot per band first (count from bandCount, or 1 ..
// rows).
void runBands(size_t rows, size_t count,
              const std::function<void(size_t index, size_t first, size_t end)>& body);

// For tests and benchmarks: jobs use up to `count` threads (at least 1; beyond the processor count
// when asked, so that tests can run many bands on a small machine) until this goes away. Not for
// use while other threads start jobs.
class ScopedThreadCount {
 public:
  explicit ScopedThreadCount(size_t count);
  ~ScopedThreadCount();
  ScopedThreadCount(const ScopedThreadCount&) = delete;
  ScopedThreadCount& operator=(const ScopedThreadCount&) = delete;

 private:
  size_t previous_;
};

}  // namespace base
