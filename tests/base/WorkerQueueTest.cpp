// A worker whose job runs out of memory: the job fails, its requester is told, and the worker and
// the process go on.

#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <string>
#include <vector>

#include "Platform/base/ErrorOr.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/WorkerQueue.h"

namespace {

using namespace std::chrono_literals;

int requester;

template <typename Output>
std::vector<Output> runJobs(base::WorkerQueue<std::string, Output>& queue,
                            const std::vector<std::string>& inputs) {
  std::vector<Output> delivered;
  queue.start();
  for (const std::string& input : inputs)
    queue.schedule(input, &requester, [&](Output output) { delivered.push_back(std::move(output)); });
  EXPECT_TRUE(base::RunLoop::main().runUntil([&] { return delivered.size() == inputs.size(); }, 10s));
  return delivered;
}

TEST(WorkerQueue, AJobThatRunsOutOfMemoryFailsAndTheNextOnesRun) {
  // An output that can hold an error gets one.
  base::WorkerQueue<std::string, base::ErrorOr<std::string>> withErrors([](const std::string& input) {
    if (input == "huge") throw std::bad_alloc();
    return base::ErrorOr<std::string>("done " + input);
  });
  auto outputs = runJobs(withErrors, {"a", "huge", "b"});
  ASSERT_EQ(outputs.size(), 3u);
  EXPECT_EQ(outputs[0].value(), "done a");
  ASSERT_FALSE(outputs[1]);
  EXPECT_NE(outputs[1].error().message().find("memory"), std::string::npos);
  EXPECT_EQ(outputs[2].value(), "done b");

  // Any other output is delivered empty, the null result its users take as a failure.
  base::WorkerQueue<std::string, std::shared_ptr<std::string>> withPointers([](const std::string& input) {
    if (input == "huge") throw std::bad_alloc();
    return std::make_shared<std::string>(input);
  });
  auto pointers = runJobs(withPointers, {"huge", "c"});
  ASSERT_EQ(pointers.size(), 2u);
  EXPECT_EQ(pointers[0], nullptr);
  ASSERT_NE(pointers[1], nullptr);
  EXPECT_EQ(*pointers[1], "c");
}

}  // namespace
