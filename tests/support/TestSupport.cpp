#include "tests/support/TestSupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace klt {

// Inside a test executable every temporary folder lies in the executable's own one (see
// TestMain.cpp), so what a crashed or death-test child leaves behind goes with it.
TempDir::TempDir() {
  const char* testRoot = std::getenv("KLMOBILE_TEST_USER_DIR");
  std::string base = (testRoot ? std::string(testRoot) + "/tmp"
                               : std::filesystem::temp_directory_path().string() + "/klmobile-test") +
                     "-XXXXXX";
  if (!::mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
  path_ = base;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedUserDirs::ScopedUserDirs()
    : config_("XDG_CONFIG_HOME", (dir_.path() + "/config").c_str()),
      data_("XDG_DATA_HOME", (dir_.path() + "/data").c_str()),
      cache_("XDG_CACHE_HOME", (dir_.path() + "/cache").c_str()),
      pictures_("XDG_PICTURES_DIR", (dir_.path() + "/Pictures").c_str()) {}

int runCommand(const std::string& command, std::string* out) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    if (out) out->append(buffer, n);
  int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string sourceDir() { return KLMOBILE_TEST_SOURCE_DIR; }
std::string binaryDir() { return KLMOBILE_TEST_BINARY_DIR; }

}  // namespace klt
