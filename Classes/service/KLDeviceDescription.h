#pragma once

// What the User-Agent of every request says about the machine: its model (the hardware name that
// uname reports, "x86_64") and its operating system's name and version (NAME and VERSION_ID of
// /etc/os-release, "Debian GNU/Linux" and "12"; uname's system name and release where that file
// says nothing).

#include <string>
#include <string_view>

struct KLDeviceDescription {
  std::string model;
  std::string systemName;
  std::string systemVersion;

  // This machine's, read once.
  static const KLDeviceDescription& current();

  // From the text of an os-release file and uname's fields. Values are unquoted and unescaped as
  // the os-release format says; control characters and the User-Agent's own delimiters ";", "("
  // and ")" are dropped so that every field stays one piece of the header.
  static KLDeviceDescription fromOsRelease(std::string_view osRelease, std::string_view machine,
                                           std::string_view unameSystem, std::string_view unameRelease);
};
