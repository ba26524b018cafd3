#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/base/RunLoop.h"
#include "tests/ui/QtTestSupport.h"

namespace {

using namespace std::chrono_literals;

// A screen never spins the run loop inside Qt's (painting and input would freeze, and tasks would run
// re-entrantly): once the window hosts the loop, run() and runUntil() stop the program, whether they
// are called from the test's own code or from a task the host drains.
TEST(RunLoopNesting, TheHostedLoopRefusesToRunNested) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::string name;
    std::function<void()> call;
  };
  const std::vector<Case> cases = {
      {"runUntil", [] { base::RunLoop::main().runUntil([] { return true; }, 10ms); }},
      {"run", [] {
         base::RunLoop::main().quit();
         base::RunLoop::main().run();
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          klt::qtApp();
          c.call();
        },
        "isHosted");
    EXPECT_DEATH(
        {
          klt::qtApp();
          bool ran = false;
          base::RunLoop::main().post([&] {
            ran = true;
            c.call();
          });
          klt::waitFor([&] { return ran; }, 5s);
        },
        "isHosted");
  }
}

}  // namespace
