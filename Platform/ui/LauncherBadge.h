#pragma once
// The number on the application's icon in docks and task managers: the desktop's launcher-entry
// signal (com.canonical.Unity.LauncherEntry, Update) for the program's desktop entry, sent on the
// session bus when there is one; without a bus only the number is kept.
#include <QDBusConnection>
#include <QString>
#include <cstdint>

namespace ui {

class LauncherBadge {
 public:
  // The desktop entry the signal names ("application://klmobile.desktop").
  static constexpr const char* kApplicationUri = "application://klmobile.desktop";
  static constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
  static constexpr const char* kObjectPath = "/com/canonical/unity/launcherentry/klmobile";

  // The application's badge, on the session bus.
  static LauncherBadge& shared();

  explicit LauncherBadge(QDBusConnection connection);

  // Shows n on the icon (nothing when n is 0); sends the signal only when the number changes.
  void setCount(uint64_t n);
  uint64_t count() const { return count_; }

 private:
  QDBusConnection connection_;
  uint64_t count_ = 0;
  bool sent_ = false;
};

}  // namespace ui
