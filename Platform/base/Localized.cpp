/*
 * Translates keys through a table loaded lazily from the resource that resources::pathFor finds,
 * and substitutes one argument into the result. table() must be called with gMutex held.
 * reloadLocalizedStrings clears the table so the next lookup reads the file again.
 */
#include "Platform/base/Localized.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "Platform/base/Files.h"
#include "Platform/base/Resources.h"
#include "Platform/base/StringsFile.h"

namespace base {

namespace {
std::mutex gMutex;
std::optional<std::map<std::string, std::string>> gTable;

const std::map<std::string, std::string>& table() {
  if (gTable) return *gTable;
  // The empty table is stored before loading, so a missing or broken file is not retried on every
  // lookup, and keys are returned untranslated.
  gTable.emplace();
  auto path = resources::pathFor("Localized", "strings");
  if (!path) return *gTable;
  auto bytes = files::read(*path);
  if (!bytes) return *gTable;
  StringsParseError error;
  auto parsed =
      parseStringsFile(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &error);
  if (!parsed) {
    std::fprintf(stderr, "klmobile: %s:%d: %s; showing untranslated keys\n", path->c_str(), error.line,
                 error.message.c_str());
    return *gTable;
  }
  gTable = std::move(parsed);
  return *gTable;
}
}  // namespace

std::string localized(const std::string& key) {
  std::lock_guard lock(gMutex);
  const auto& t = table();
  auto it = t.find(key);
  return it == t.end() ? key : it->second;
}

void reloadLocalizedStrings() {
  std::lock_guard lock(gMutex);
  gTable.reset();
}

std::string formatText(const std::string& format, const std::string& argument) {
  size_t at = std::string::npos;
  // Only the first placeholder of either kind is replaced: "Delete %d of %@" with "3" gives
  // "Delete 3 of %@".
  for (const char* placeholder : {"%@", "%d"}) at = std::min(at, format.find(placeholder));
  if (at == std::string::npos) return format;
  return format.substr(0, at) + argument + format.substr(at + 2);
}

std::string formatLocalized(const std::string& key, const std::string& argument) {
  return formatText(localized(key), argument);
}

}  // namespace base
