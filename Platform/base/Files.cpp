/*
 * Wraps POSIX calls for whole-file reads and for writes that replace a file in one rename.
 * writeAtomically uses parentOf and createDirectories to find and prepare the target's folder
 * before it creates its temporary file there.
 */
#include "Platform/base/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace base::files {

std::optional<std::vector<uint8_t>> read(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  struct stat st {};
  // Reserves space only when fstat reports a regular file with a size. Pipes and special files
  // grow the vector as they are read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool createDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::path p(path);
  // create_directories uses mode 0777 & ~umask; our folders hold private data, so make each new one 0700.
  std::filesystem::path built;
  // Builds the path one component at a time, so each folder that does not exist yet gets 0700 and
  // folders already there keep their mode.
  for (const auto& part : p) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // mkdir also returns EEXIST when a component is a regular file, so this final check confirms a
  // directory is really there.
  return std::filesystem::is_directory(p, ec);
}

bool writeAtomically(const std::string& path, std::span<const uint8_t> bytes, unsigned mode,
                     MissingFolders folders) {
  static std::atomic<unsigned> counter{0};
  std::string dir = parentOf(path);
  if (folders == MissingFolders::Create) {
    if (!createDirectories(dir)) return false;
  } else if (std::error_code ec; !std::filesystem::is_directory(dir, ec)) {
    errno = ENOENT;
    return false;
  }
  // The process id and a counter shared by all threads make the temporary name unique, and O_EXCL
  // refuses to reuse an existing file.
  std::string temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
  if (fd < 0) return false;
  // open's mode is narrowed by the umask, so fchmod sets the exact mode afterwards.
  bool ok = ::fchmod(fd, mode & 07777) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name pointing
  // at an empty file.
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    // Saved because unlink may change errno, which callers read on failure.
    const int reason = errno;
    ::unlink(temp.c_str());
    errno = reason;
    return false;
  }
  // Syncing the folder makes the rename itself durable. A failure here is ignored, since the new
  // file is already in place.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool writeAtomically(const std::string& path, const std::string& text, unsigned mode,
                     MissingFolders folders) {
  return writeAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), mode,
                         folders);
}

std::optional<std::string> moveAside(const std::string& path) {
  std::string aside = path + ".corrupt";
  if (::rename(path.c_str(), aside.c_str()) != 0) return std::nullopt;
  return aside;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace base::files
