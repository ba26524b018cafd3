// The fork-join over bands of rows: every row in exactly one band, bands in order and as even as
// can be, never more bands than rows or threads, and jobs that finish whatever the threads do:
// nested jobs, jobs from two threads at once, and one band per row.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/base/ParallelBands.h"

namespace {

TEST(ParallelBands, BandsCoverTheRowsInOrderAndDifferByAtMostOneRow) {
  const size_t counts[][2] = {{1, 1}, {5, 1}, {5, 5}, {7, 3}, {131, 4}, {1000, 7}, {3, 2}};
  for (const auto& [rows, count] : counts) {
    size_t next = 0, smallest = rows, largest = 0;
    for (size_t i = 0; i < count; ++i) {
      const base::Band band = base::bandOf(rows, count, i);
      EXPECT_EQ(band.first, next) << rows << " rows in " << count << ", band " << i;
      ASSERT_GT(band.end, band.first) << rows << " rows in " << count << ", band " << i;
      smallest = std::min(smallest, band.end - band.first);
      largest = std::max(largest, band.end - band.first);
      next = band.end;
    }
    EXPECT_EQ(next, rows) << rows << " rows in " << count;
    EXPECT_LE(largest - smallest, 1u) << rows << " rows in " << count;
  }
}

TEST(ParallelBands, BandCountIsLimitedByRowsMinimumBandAndThreads) {
  base::ScopedThreadCount threads(4);
  struct Case {
    size_t rows, minBandRows, expected;
  };
  const Case cases[] = {{0, 1, 0},    {1, 1, 1},    {3, 1, 3},     {3, 0, 3}, {100, 1, 4},
                        {100, 30, 3}, {100, 60, 1}, {100, 500, 1}, {8, 2, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(base::bandCount(c.rows, c.minBandRows), c.expected) << c.rows << " rows, min " << c.minBandRows;
  base::ScopedThreadCount one(1);
  EXPECT_EQ(base::bandCount(1000, 1), 1u);
}

TEST(ParallelBands, ThreadCountFromTheEnvironment) {
  struct Case {
    const char* value;
    size_t expected;
    bool problem;
  };
  const Case cases[] = {{nullptr, 8, false},
                        {"", 8, false},
                        {"1", 1, false},
                        {"3", 3, false},
                        {"64", 8, false},
                        {"0", 8, true},
                        {"-2", 8, true},
                        {"two", 8, true},
                        {"2x", 8, true},
                        {" 2", 2, false},
                        {"99999999999999999999", 8, true}};
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(base::threadCountFromEnvironment(c.value, 8, &problem), c.expected)
        << (c.value ? c.value : "unset");
    EXPECT_EQ(!problem.empty(), c.problem) << (c.value ? c.value : "unset") << ": " << problem;
  }
  EXPECT_GE(base::processorCount(), 1u);
}

// Every row visited exactly once, from as many bands as asked for (also one band per row, and more
// threads than rows), the caller getting control back only when all are done.
TEST(ParallelBands, EveryRowOnceWhenTheJobReturns) {
  for (const size_t threads : {size_t{1}, size_t{2}, size_t{7}}) {
    base::ScopedThreadCount scoped(threads);
    for (const size_t rows : {size_t{1}, size_t{2}, size_t{5}, size_t{97}}) {
      std::vector<std::atomic<int>> visits(rows);
      std::atomic<size_t> bands{0};
      base::forEachBand(rows, 1, [&](size_t first, size_t end) {
        ++bands;
        for (size_t y = first; y < end; ++y) ++visits[y];
      });
      EXPECT_EQ(bands.load(), std::min(rows, threads)) << rows << " rows, " << threads << " threads";
      for (size_t y = 0; y < rows; ++y) ASSERT_EQ(visits[y].load(), 1) << "row " << y << " of " << rows;
    }
  }
}

TEST(ParallelBands, IndexedBandsMatchTheirRows) {
  base::ScopedThreadCount scoped(3);
  std::vector<base::Band> seen(5);
  base::runBands(23, 5, [&](size_t index, size_t first, size_t end) { seen[index] = {first, end}; });
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(seen[i].first, base::bandOf(23, 5, i).first);
    EXPECT_EQ(seen[i].end, base::bandOf(23, 5, i).end);
  }
}

// A band that starts a job of its own, and two threads starting jobs at the same moment: the pool
// runs one job at a time, the others run on their callers, and all of them finish.
TEST(ParallelBands, NestedAndConcurrentJobsFinish) {
  base::ScopedThreadCount scoped(3);
  std::atomic<size_t> rowsDone{0};
  base::forEachBand(6, 1, [&](size_t first, size_t end) {
    for (size_t y = first; y < end; ++y)
      base::forEachBand(10, 1, [&](size_t a, size_t b) { rowsDone += b - a; });
  });
  EXPECT_EQ(rowsDone.load(), 60u);

  std::atomic<size_t> total{0};
  auto job = [&] {
    for (int i = 0; i < 200; ++i) base::forEachBand(50, 1, [&](size_t a, size_t b) { total += b - a; });
  };
  std::thread other(job);
  job();
  other.join();
  EXPECT_EQ(total.load(), 2u * 200u * 50u);
}

}  // namespace
