#include "Platform/base/Resources.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace base::resources {

namespace {
namespace fs = std::filesystem;

bool isDirectory(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

fs::path executableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

// The build tree keeps Resources/ beside the programs; an installed program finds its resources at
// ../share/klmobile from its bin/ folder, wherever it was installed.
std::string besideExecutable() {
  fs::path folder = executableFolder();
  return folder.empty() ? std::string() : (folder / "Resources").string();
}

std::string installedBesideExecutable() {
  fs::path folder = executableFolder();
  return folder.empty() ? std::string() : (folder.parent_path() / "share" / "klmobile").string();
}

template <typename Visit>
void walk(const std::string& root, Visit visit) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) visit(it->path());
}
}  // namespace

std::string directory() {
  if (const char* env = std::getenv("KLMOBILE_RESOURCES"); env && isDirectory(env)) return env;
  for (const std::string& candidate :
       {besideExecutable(), installedBesideExecutable(), std::string(KLMOBILE_BUILD_RESOURCES),
        std::string(KLMOBILE_SOURCE_RESOURCES)})
    if (isDirectory(candidate)) return candidate;
  return {};
}

std::optional<std::string> pathFor(const std::string& name, const std::string& type) {
  std::string root = directory();
  if (root.empty() || name.empty()) return std::nullopt;
  std::string file = type.empty() ? name : name + "." + type;
  std::error_code ec;
  if (fs::is_regular_file(fs::path(root) / file, ec)) return (fs::path(root) / file).string();
  std::vector<std::string> found;
  walk(root, [&](const fs::path& p) {
    if (p.filename() == file) found.push_back(p.string());
  });
  if (found.empty()) return std::nullopt;
  std::sort(found.begin(), found.end());
  return found.front();
}

std::vector<std::string> pathsForType(const std::string& type) {
  std::vector<std::string> found;
  std::string root = directory();
  if (root.empty()) return found;
  std::string extension = "." + type;
  walk(root, [&](const fs::path& p) {
    if (p.extension() == extension) found.push_back(p.string());
  });
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace base::resources
