/*
 * Reports a failed KL_ASSERT on stderr, with the source path shortened to its top folder and base
 * name, then aborts the process.
 */
#include "Platform/base/Assert.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace base {

namespace {
// "/src/klmobile/Classes/imaging/KLBitmapContext.cpp" -> "Classes/KLBitmapContext": the top folder
// of the source tree and the file's base name without extension.
std::string sourceUnit(const char* file) {
  std::string path(file);
  size_t top = std::string::npos;
  // The root found latest in the path wins, so a checkout inside a folder with one of these names
  // still yields the innermost top folder.
  for (const char* root : {"/Classes/", "/Platform/", "/apps/", "/tools/", "/tests/"}) {
    size_t at = path.rfind(root);
    if (at != std::string::npos && (top == std::string::npos || at > top)) top = at;
  }
  std::string folder;
  if (top != std::string::npos) {
    size_t end = path.find('/', top + 1);
    folder = path.substr(top + 1, end - top - 1) + "/";
  }
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // Only the last dot counts, so "a.test.cpp" becomes "a.test".
  if (dot != std::string::npos) name.resize(dot);
  return folder + name;
}
}  // namespace

void assertionFailed(const char* function, const char* file, int line, const char* condition) {
  std::fprintf(stderr, "Assertion failed in %s, %s:%d: %s\n", function, sourceUnit(file).c_str(), line,
               condition);
  // Flushed before abort(), which does not flush streams.
  std::fflush(stderr);
  std::abort();
}

}  // namespace base
