#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestSupport.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  klt::TempDir user;
  ::setenv("XDG_CONFIG_HOME", (user.path() + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (user.path() + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (user.path() + "/cache").c_str(), 1);
  ::setenv("XDG_PICTURES_DIR", (user.path() + "/Pictures").c_str(), 1);
  ::setenv("KLMOBILE_KEYSTORE", "file", 0);
  ::setenv("KLMOBILE_RESOURCES", KLMOBILE_SOURCE_RESOURCES, 0);
  return RUN_ALL_TESTS();
}
