#include "apps/klmobile/SettingsCommand.h"

#include <strings.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "Classes/core/KLSettings.h"
#include "apps/klmobile/Command.h"

namespace klmobile {

namespace {

struct Setting {
  const char* key;
  const char* help;
  std::function<std::string(const KLSettings&)> show;
  // Applies text; returns an error message, or an empty string on success. nullptr: read-only.
  std::function<std::string(KLSettings&, const std::string&)> set;
  std::function<void(KLSettings&)> reset;
};

std::optional<bool> parseBool(const std::string& text) {
  for (const char* yes : {"true", "yes", "on", "1"})
    if (strcasecmp(text.c_str(), yes) == 0) return true;
  for (const char* no : {"false", "no", "off", "0"})
    if (strcasecmp(text.c_str(), no) == 0) return false;
  return std::nullopt;
}

std::string formatFloat(float value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

const std::vector<Setting>& settings() {
  static const std::vector<Setting> all = {
      {"imageQuality", "JPEG quality of uploaded photos, 0 to 1",
       [](const KLSettings& s) { return formatFloat(s.imageQuality()); },
       [](KLSettings& s, const std::string& text) -> std::string {
         static const auto parse =
             base::args::numberIn(0.0f, 1.0f, "imageQuality must be a number from 0 to 1, not '{}'");
         auto quality = parse(text);
         if (!quality) return quality.error().message();
         s.setImageQuality(*quality);
         return {};
       },
       [](KLSettings& s) { s.setImageQuality(KLSettings::kDefaultImageQuality); }},
      {"apiServer", "host[:port] of the photo service", [](const KLSettings& s) { return s.apiServer(); },
       [](KLSettings& s, const std::string& text) -> std::string {
         if (text.empty() || text.find_first_of(" /\t\r\n") != std::string::npos)
           return "apiServer must be a host name with an optional port, not '" + text + "'";
         s.setApiServer(text);
         return {};
       },
       [](KLSettings& s) { s.setApiServer(std::nullopt); }},
      {"logNetwork", "trace the service traffic on standard error",
       [](const KLSettings& s) { return std::string(s.logNetwork() ? "true" : "false"); },
       [](KLSettings& s, const std::string& text) -> std::string {
         auto b = parseBool(text);
         if (!b) return "logNetwork must be true or false, not '" + text + "'";
         s.setLogNetwork(*b);
         return {};
       },
       [](KLSettings& s) { s.setLogNetwork(false); }},
      {"showTips", "show tips in the editing tools",
       [](const KLSettings& s) { return std::string(s.showTips() ? "true" : "false"); },
       [](KLSettings& s, const std::string& text) -> std::string {
         auto b = parseBool(text);
         if (!b) return "showTips must be true or false, not '" + text + "'";
         s.setShowTips(*b);
         return {};
       },
       [](KLSettings& s) { s.setShowTips(true); }},
      {"listCacheMinutes", "minutes a cached album or photo list answers before it is refreshed",
       [](const KLSettings& s) { return std::to_string(s.listCacheMinutes()); },
       [](KLSettings& s, const std::string& text) -> std::string {
         static const auto parse = base::args::integerIn(
             0, 525600, "listCacheMinutes must be a number of minutes from 0 to 525600, not '{}'");
         auto minutes = parse(text);
         if (!minutes) return minutes.error().message();
         s.setListCacheMinutes(*minutes);
         return {};
       },
       [](KLSettings& s) { s.setListCacheMinutes(KLSettings::kDefaultListCacheMinutes); }},
      {"defaultDestination", "the album uploads go to (chosen when uploading)",
       [](const KLSettings& s) -> std::string {
         auto album = s.defaultDestination();
         if (!album) return "(none)";
         return album->title.value_or("") + " (album " + album->albumID.value_or("?") + ")";
       },
       nullptr, [](KLSettings& s) { s.setDefaultDestination(std::nullopt); }},
      {"defaultUsername", "the account whose password is remembered (set by signing in)",
       [](const KLSettings& s) { return s.defaultUsername().value_or("(none)"); }, nullptr, nullptr},
  };
  return all;
}

const Setting* find(const std::string& key) {
  for (const Setting& s : settings())
    if (strcasecmp(key.c_str(), s.key) == 0) return &s;
  return nullptr;
}

}  // namespace

int runSettingsCommand(base::ArgsParser& parser, const std::vector<std::string>& args) {
  std::optional<std::string> key, value;
  bool reset = false;
  parser.addPositional(key, "KEY", "the setting to show or change; without it, all of them");
  parser.addPositional(value, "VALUE", "its new value");
  parser.addFlag(reset, {.name = "reset", .help = "set KEY back to its default"});
  std::string keys = "Settings:\n";
  for (const Setting& s : settings()) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-19s %s\n", s.key, s.help);
    keys += line;
  }
  parser.setDetails(keys);
  if (std::optional<int> status = parseArguments(parser, args)) return *status;

  KLSettings& store = KLSettings::sharedSettings();
  if (!key) {
    if (reset) return usageError(parser, "--reset needs a KEY");
    for (const Setting& s : settings()) std::printf("%-19s %s\n", s.key, s.show(store).c_str());
    return kExitSuccess;
  }
  const Setting* setting = find(*key);
  if (!setting) {
    std::string known;
    for (const Setting& s : settings()) known += std::string(known.empty() ? "" : ", ") + s.key;
    return usageError(parser, "unknown setting '" + *key + "'; the settings are " + known);
  }
  if (value && reset) return usageError(parser, "give a VALUE or --reset, not both");
  if (!value && !reset) {
    std::printf("%s\n", setting->show(store).c_str());
    return kExitSuccess;
  }
  if (reset) {
    if (!setting->reset)
      return usageError(parser, std::string(setting->key) + " cannot be changed here: " + setting->help);
    setting->reset(store);
  } else {
    if (!setting->set)
      return usageError(parser, std::string(setting->key) + " cannot be set here: " + setting->help);
    if (std::string error = setting->set(store, *value); !error.empty()) return usageError(parser, error);
  }
  if (!store.store().isSaving()) {
    printError("the settings could not be saved to " + store.store().path());
    return kExitFailure;
  }
  std::printf("%s %s\n", setting->key, setting->show(store).c_str());
  return kExitSuccess;
}

}  // namespace klmobile
