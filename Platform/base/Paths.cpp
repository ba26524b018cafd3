#include "Platform/base/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "Platform/base/Files.h"

namespace base::paths {

namespace {
std::string home() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// XDG says relative values are invalid and must be ignored.
std::string fromEnvironment(const char* name, const char* fallbackUnderHome) {
  if (const char* v = std::getenv(name); v && v[0] == '/') return v;
  return join(home(), fallbackUnderHome);
}

std::string appDir(const std::string& root) {
  std::string dir = join(root, kAppFolder);
  files::createDirectories(dir);
  return dir;
}
}  // namespace

std::string join(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  if (base.back() == '/') return base + name;
  return base + "/" + name;
}

std::string configHome() { return fromEnvironment("XDG_CONFIG_HOME", ".config"); }
std::string dataHome() { return fromEnvironment("XDG_DATA_HOME", ".local/share"); }
std::string cacheHome() { return fromEnvironment("XDG_CACHE_HOME", ".cache"); }
std::string picturesDir() { return fromEnvironment("XDG_PICTURES_DIR", "Pictures"); }

std::string appConfigDir() { return appDir(configHome()); }
std::string appDataDir() { return appDir(dataHome()); }
std::string appCacheDir() { return appDir(cacheHome()); }

}  // namespace base::paths
