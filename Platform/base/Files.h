#pragma once

// Whole-file reading and crash-safe writing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace base::files {

// The file's bytes; nullopt when it is missing or unreadable.
std::optional<std::vector<uint8_t>> read(const std::string& path);

// What writeAtomically does when the file's folder is missing: create it (with its missing parents,
// mode 0700: the program's own data), or fail with errno ENOENT (a file the user named).
enum class MissingFolders { Create, Fail };

// Writes bytes to a temporary file beside path, flushes it to disk and renames it over path, so a
// crash leaves either the old file or the new one. The file gets mode (subject to nothing: the
// umask does not widen or narrow it). On failure errno tells why.
bool writeAtomically(const std::string& path, std::span<const uint8_t> bytes, unsigned mode = 0644,
                     MissingFolders folders = MissingFolders::Create);
bool writeAtomically(const std::string& path, const std::string& text, unsigned mode = 0644,
                     MissingFolders folders = MissingFolders::Create);

// Renames a damaged file to path + ".corrupt" (replacing an older one) so that nothing is lost and
// the caller can start afresh. Returns the new path, or nullopt when the rename failed.
std::optional<std::string> moveAside(const std::string& path);

bool exists(const std::string& path);
bool remove(const std::string& path);
// Creates the directory and its missing parents (mode 0700 for new ones); true when it exists after.
bool createDirectories(const std::string& path);
// The directory part of path ("a/b/c" -> "a/b"; "c" -> ".").
std::string parentOf(const std::string& path);

}  // namespace base::files
