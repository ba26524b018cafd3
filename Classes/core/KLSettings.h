#pragma once

// What the application remembers between launches outside its caches, as typed accessors over the
// user's preferences. A key holds a value only while it differs from its default: writing the
// default (or nothing, for the settings without one) removes the key.

#include <optional>
#include <string>

#include "Classes/store/KLAlbum.h"
#include "Platform/base/Preferences.h"

class KLSettings {
 public:
  static constexpr float kDefaultImageQuality = 0.4f;
  static constexpr int kDefaultListCacheMinutes = 10;

  // The process-wide settings over the user's preferences, created on first use.
  static KLSettings& sharedSettings();

  // Settings kept in store (tests give each their own).
  explicit KLSettings(base::Preferences& store) : store_(store) {}

  // The service host the build was made for: the default of apiServer.
  static std::string defaultApiServer();

  // A stored value that cannot be read as the type asked for counts as absent.
  float floatValueForKey(const std::string& key, float defaultValue) const;
  void setFloatValue(float value, const std::string& key, float defaultValue);
  std::optional<std::string> stringValueForKey(const std::string& key,
                                               const std::optional<std::string>& defaultValue) const;
  void setStringValue(const std::optional<std::string>& value, const std::string& key,
                      const std::optional<std::string>& defaultValue);
  bool boolValueForKey(const std::string& key, bool defaultValue) const;
  void setBoolValue(bool value, const std::string& key, bool defaultValue);

  // JPEG quality of uploaded pictures, 0 to 1.
  float imageQuality() const;
  void setImageQuality(float quality);

  // Host (and port) of the service.
  std::string apiServer() const;
  void setApiServer(const std::optional<std::string>& host);

  bool logNetwork() const;
  void setLogNetwork(bool log);

  bool showTips() const;
  void setShowTips(bool show);

  // The album uploads go to unless the user picks another, kept as the album's memento.
  std::optional<KLAlbum> defaultDestination() const;
  void setDefaultDestination(const std::optional<KLAlbum>& album);

  // The tab the root controller opens with.
  int defaultTab() const;
  void setDefaultTab(int tab);

  // Minutes a cached album or photo list answers the command line before it is asked for again; 0
  // or more. A stored value that is negative or no whole number reads as the default.
  int listCacheMinutes() const;
  void setListCacheMinutes(int minutes);

  // The user name whose credentials are remembered.
  std::optional<std::string> defaultUsername() const;
  void setDefaultUsername(const std::optional<std::string>& username);

  base::Preferences& store() const { return store_; }

 private:
  base::Preferences& store_;
};
