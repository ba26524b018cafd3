/*
 * Builds the machine's description once. current() runs uname and reads /etc/os-release, trying
 * /usr/lib/os-release when that read yields nothing. It hands both to fromOsRelease, which takes
 * NAME and VERSION_ID from the text. It falls back to uname's system name and release when a key
 * is missing or cleans to nothing.
 */
#include "Classes/service/KLDeviceDescription.h"

#include <sys/utsname.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace {

// Drops control bytes and the delimiters, then trims spaces at both ends; " Debian (x) " becomes "
// Debian x " and then "Debian x".
std::string cleaned(std::string_view text) {
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ';' || c == '(' || c == ')') continue;
    out += c;
  }
  size_t first = out.find_first_not_of(' ');
  // Empty or all-space input gives "", which fromOsRelease treats as no value.
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// The value of KEY=VALUE lines; quotes removed and backslash escapes resolved inside them.
std::optional<std::string> osReleaseValue(std::string_view text, std::string_view key) {
  std::optional<std::string> found;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    // Only lines beginning exactly with KEY= match: looking for "VERSION", the line
    // "VERSION_ID=12" fails because its next character is '_' and not '='.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
    std::string_view raw = line.substr(key.size() + 1);
    std::string value;
    // A quoted value ends at the closing quote, ignoring what follows it; inside double quotes a
    // backslash makes the next character literal ("a\"b" gives a"b), while single quotes keep
    // backslashes.
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
      char quote = raw.front();
      for (size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
        if (raw[i] == '\\' && quote == '"' && i + 1 < raw.size()) ++i;
        value += raw[i];
      }
    } else {
      value = std::string(raw);
    }
    // The loop continues after a match, so the last KEY= line in the text wins.
    found = value;
  }
  return found;
}

// A file that cannot be opened yields no characters, hence an empty string, which current() takes
// as the cue to try the other path.
std::string readFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

KLDeviceDescription KLDeviceDescription::fromOsRelease(std::string_view osRelease, std::string_view machine,
                                                       std::string_view unameSystem,
                                                       std::string_view unameRelease) {
  KLDeviceDescription d;
  d.model = cleaned(machine);
  auto name = osReleaseValue(osRelease, "NAME");
  // NAME="" or a NAME of nothing but dropped characters falls back to uname's system name.
  d.systemName = cleaned(name && !cleaned(*name).empty() ? *name : std::string(unameSystem));
  auto version = osReleaseValue(osRelease, "VERSION_ID");
  d.systemVersion = cleaned(version && !cleaned(*version).empty() ? *version : std::string(unameRelease));
  return d;
}

const KLDeviceDescription& KLDeviceDescription::current() {
  // A function-local static is initialised exactly once, even with concurrent first calls; later
  // changes to os-release are not seen.
  static const KLDeviceDescription description = [] {
    struct utsname names {};
    ::uname(&names);
    std::string osRelease = readFile("/etc/os-release");
    if (osRelease.empty()) osRelease = readFile("/usr/lib/os-release");
    return fromOsRelease(osRelease, names.machine, names.sysname, names.release);
  }();
  return description;
}
