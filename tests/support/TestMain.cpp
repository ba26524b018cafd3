#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/TestSupport.h"

namespace {
// Death tests run in a fresh copy of this executable that ends abnormally and so cannot clean up
// after itself: such a child inherits this variable and uses its parent's folder, which the parent
// removes.
constexpr const char* kUserDirVariable = "KLMOBILE_TEST_USER_DIR";
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::optional<klt::TempDir> ownUserDir;
  std::string user;
  if (const char* inherited = std::getenv(kUserDirVariable)) {
    user = inherited;
  } else {
    ownUserDir.emplace();
    user = ownUserDir->path();
    ::setenv(kUserDirVariable, user.c_str(), 1);
  }
  ::setenv("XDG_CONFIG_HOME", (user + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (user + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (user + "/cache").c_str(), 1);
  ::setenv("XDG_PICTURES_DIR", (user + "/Pictures").c_str(), 1);
  ::setenv("KLMOBILE_KEYSTORE", "file", 0);
  ::setenv("KLMOBILE_RESOURCES", KLMOBILE_SOURCE_RESOURCES, 0);
  return RUN_ALL_TESTS();
}
