// The screen tests run the window, which hosts the run loop: the service fixture's waits run Qt's loop.

#include "tests/integration/ServiceFixture.h"
#include "tests/ui/QtTestSupport.h"

namespace {
[[maybe_unused]] const bool installed =
    (klt::setHostedWait([](const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
       return klt::waitFor(predicate, timeout);
     }),
     true);
}  // namespace
