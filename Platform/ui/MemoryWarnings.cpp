#include "Platform/ui/MemoryWarnings.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cstring>
#include <sstream>

#include "Platform/base/NotificationCenter.h"

namespace ui {

MemoryWarnings::MemoryWarnings(QString procRoot, QString cgroupRoot) {
  if (openPressureTrigger(procRoot + QStringLiteral("/pressure/memory"))) return;
  // The process's own cgroup (v2: one line "0::/PATH").
  QString cgroupPath;
  QFile self(procRoot + QStringLiteral("/self/cgroup"));
  if (self.open(QIODevice::ReadOnly))
    for (const QByteArray& line : self.readAll().split('\n'))
      if (line.startsWith("0::")) cgroupPath = QString::fromUtf8(line.mid(3)).trimmed();
  if (openCgroupEvents(cgroupRoot + cgroupPath + QStringLiteral("/memory.events"))) return;
  openCgroupEvents(cgroupRoot + QStringLiteral("/memory.events"));
}

MemoryWarnings::~MemoryWarnings() {
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
}

bool MemoryWarnings::openPressureTrigger(const QString& path) {
  int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const char trigger[] = "some 150000 2000000";
  if (::write(fd, trigger, std::strlen(trigger) + 1) < 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  source_ = Source::PressureStall;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Exception);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &MemoryWarnings::warn);
  return true;
}

bool MemoryWarnings::openCgroupEvents(const QString& path) {
  int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  fd_ = fd;
  eventsPath_ = path;
  source_ = Source::CgroupEvents;
  lastEvents_ = readEvents();
  // The kernel flags a change of the file as an exceptional condition.
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Exception);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &MemoryWarnings::checkCgroupEvents);
  return true;
}

std::map<std::string, long long> MemoryWarnings::readEvents() const {
  std::map<std::string, long long> counters;
  QFile file(eventsPath_);
  if (!file.open(QIODevice::ReadOnly)) return counters;
  std::istringstream lines(file.readAll().toStdString());
  std::string name;
  long long value = 0;
  while (lines >> name >> value) counters[name] = value;
  return counters;
}

void MemoryWarnings::checkCgroupEvents() {
  std::map<std::string, long long> now = readEvents();
  bool rose = false;
  for (const char* counter : {"high", "max", "oom"})
    if (now[counter] > lastEvents_[counter]) rose = true;
  lastEvents_ = std::move(now);
  if (rose) warn();
}

void MemoryWarnings::warn() {
  auto now = std::chrono::steady_clock::now();
  if (sent_ > 0 && now - lastWarning_ < std::chrono::seconds(1)) return;
  lastWarning_ = now;
  ++sent_;
  base::NotificationCenter::shared().post(base::NotificationName::MemoryWarning, this);
}

}  // namespace ui
