#pragma once

// Memory warnings from Linux memory pressure, posted as base::NotificationName::MemoryWarning on the
// main thread: a pressure-stall trigger on /proc/pressure/memory where the kernel offers one (150 ms
// of stalls within two seconds, the shortest window the kernel allows an unprivileged process), else the
// cgroup's memory.events (a rise of its "high", "max" or "oom" counters). At most one warning a second. The
// window's Ctrl+Shift+M sends one by hand.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <chrono>
#include <map>
#include <memory>

namespace ui {

class MemoryWarnings : public QObject {
  Q_OBJECT
 public:
  enum class Source { None, PressureStall, CgroupEvents };

  // procRoot and cgroupRoot: where /proc and /sys/fs/cgroup are (tests give folders of their own).
  explicit MemoryWarnings(QString procRoot = QStringLiteral("/proc"),
                          QString cgroupRoot = QStringLiteral("/sys/fs/cgroup"));
  ~MemoryWarnings() override;

  Source source() const { return source_; }
  int warningsSent() const { return sent_; }

  // Reads the cgroup counters again (what the notifier does when the file changes).
  void checkCgroupEvents();

 private:
  bool openPressureTrigger(const QString& path);
  bool openCgroupEvents(const QString& path);
  void warn();
  std::map<std::string, long long> readEvents() const;

  Source source_ = Source::None;
  int fd_ = -1;
  QString eventsPath_;
  std::map<std::string, long long> lastEvents_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::chrono::steady_clock::time_point lastWarning_{};
  int sent_ = 0;
};

}  // namespace ui
