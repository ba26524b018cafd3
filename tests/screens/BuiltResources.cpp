// The screens' tests see the interface as the program shows it: from the build's Resources folder,
// which holds the pictures rendered at build time (the source tree has only their drawings).

#include <cstdlib>

#include "tests/support/TestSupport.h"

namespace {
const bool usesBuiltResources = [] {
  return ::setenv("KLMOBILE_RESOURCES", (klt::binaryDir() + "/Resources").c_str(), 1) == 0;
}();
}  // namespace
