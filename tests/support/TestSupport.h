#pragma once

// Shared pieces of the tests. The test main points every XDG directory at a fresh temporary folder
// (removed at exit), so no test touches the user's real data, and forces the file key store unless
// a test asks for another.

#include <string>

namespace klt {

// A fresh directory removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // value nullptr unsets
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Points XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_PICTURES_DIR at a fresh folder for
// the life of the object: a clean "user" for one test.
class ScopedUserDirs {
 public:
  ScopedUserDirs();
  const std::string& root() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnv config_, data_, cache_, pictures_;
};

// Runs a command through /bin/sh; returns its exit status, its standard output in *out when given.
int runCommand(const std::string& command, std::string* out = nullptr);

std::string sourceDir();  // the tests/ folder of the source tree
std::string binaryDir();  // the top of the build tree

}  // namespace klt
