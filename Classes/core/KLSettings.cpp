#include "Classes/core/KLSettings.h"

#include <cmath>
#include <limits>

namespace {
constexpr const char* kImageQuality = "imageQuality";
constexpr const char* kApiServer = "apiServer";
constexpr const char* kLogNetwork = "logNetwork";
constexpr const char* kShowTips = "showTips";
constexpr const char* kDefaultDestination = "defaultDestination";
constexpr const char* kDefaultTab = "defaultTab";
constexpr const char* kDefaultUsername = "defaultUsername";
constexpr const char* kListCacheMinutes = "listCacheMinutes";
}  // namespace

KLSettings& KLSettings::sharedSettings() {
  static KLSettings* shared = new KLSettings(base::Preferences::standard());
  return *shared;
}

std::string KLSettings::defaultApiServer() { return KLMOBILE_API_HOST; }

float KLSettings::floatValueForKey(const std::string& key, float defaultValue) const {
  auto value = store_.real(key);
  if (!value) return defaultValue;
  // Beyond float's range the conversion itself is undefined; such a value reads as infinity.
  if (std::isfinite(*value) && std::fabs(*value) > std::numeric_limits<float>::max())
    return *value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(*value);
}

void KLSettings::setFloatValue(float value, const std::string& key, float defaultValue) {
  if (value == defaultValue)
    store_.remove(key);
  else
    store_.set(key, value);
}

std::optional<std::string> KLSettings::stringValueForKey(
    const std::string& key, const std::optional<std::string>& defaultValue) const {
  auto value = store_.string(key);
  return value ? value : defaultValue;
}

void KLSettings::setStringValue(const std::optional<std::string>& value, const std::string& key,
                                const std::optional<std::string>& defaultValue) {
  if (!value || value == defaultValue)
    store_.remove(key);
  else
    store_.set(key, *value);
}

bool KLSettings::boolValueForKey(const std::string& key, bool defaultValue) const {
  return store_.boolean(key).value_or(defaultValue);
}

void KLSettings::setBoolValue(bool value, const std::string& key, bool defaultValue) {
  if (value == defaultValue)
    store_.remove(key);
  else
    store_.set(key, value);
}

float KLSettings::imageQuality() const { return floatValueForKey(kImageQuality, kDefaultImageQuality); }
void KLSettings::setImageQuality(float quality) {
  setFloatValue(quality, kImageQuality, kDefaultImageQuality);
}

std::string KLSettings::apiServer() const {
  return stringValueForKey(kApiServer, defaultApiServer()).value_or(defaultApiServer());
}
void KLSettings::setApiServer(const std::optional<std::string>& host) {
  setStringValue(host, kApiServer, defaultApiServer());
}

bool KLSettings::logNetwork() const { return boolValueForKey(kLogNetwork, false); }
void KLSettings::setLogNetwork(bool log) { setBoolValue(log, kLogNetwork, false); }

bool KLSettings::showTips() const { return boolValueForKey(kShowTips, true); }
void KLSettings::setShowTips(bool show) { setBoolValue(show, kShowTips, true); }

std::optional<KLAlbum> KLSettings::defaultDestination() const {
  auto momento = store_.dictionary(kDefaultDestination);
  if (!momento) return std::nullopt;
  return KLAlbum(*momento);
}

void KLSettings::setDefaultDestination(const std::optional<KLAlbum>& album) {
  if (album)
    store_.set(kDefaultDestination, album->momento());
  else
    store_.remove(kDefaultDestination);
}

int KLSettings::defaultTab() const {
  auto tab = store_.integer(kDefaultTab);
  if (!tab || *tab < std::numeric_limits<int>::min() || *tab > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(*tab);
}

void KLSettings::setDefaultTab(int tab) {
  if (tab == 0)
    store_.remove(kDefaultTab);
  else
    store_.set(kDefaultTab, tab);
}

int KLSettings::listCacheMinutes() const {
  auto minutes = store_.integer(kListCacheMinutes);
  if (!minutes || *minutes < 0 || *minutes > std::numeric_limits<int>::max()) return kDefaultListCacheMinutes;
  return static_cast<int>(*minutes);
}

void KLSettings::setListCacheMinutes(int minutes) {
  if (minutes == kDefaultListCacheMinutes)
    store_.remove(kListCacheMinutes);
  else
    store_.set(kListCacheMinutes, minutes);
}

std::optional<std::string> KLSettings::defaultUsername() const {
  return stringValueForKey(kDefaultUsername, std::nullopt);
}

void KLSettings::setDefaultUsername(const std::optional<std::string>& username) {
  setStringValue(username, kDefaultUsername, std::nullopt);
}
