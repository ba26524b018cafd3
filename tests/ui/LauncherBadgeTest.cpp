// The icon badge: the launcher-entry signal on a private session bus of the test's own, read back by
// dbus-monitor as a dock would see it.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include "Platform/ui/LauncherBadge.h"
#include "tests/ui/QtTestSupport.h"

namespace {

// A dbus-daemon on a socket of its own, stopped with the test.
class PrivateBus {
 public:
  PrivateBus() {
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                   QStringLiteral("--address=unix:tmpdir=/tmp")});
    if (daemon_.waitForStarted() && daemon_.waitForReadyRead(10000))
      address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished();
  }
  const QString& address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};

class Monitor {
 public:
  explicit Monitor(const QString& address) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("dbus-monitor"),
                   {QStringLiteral("--address"), address,
                    QStringLiteral("type='signal',interface='com.canonical.Unity.LauncherEntry'")});
  }
  ~Monitor() {
    process_.kill();
    process_.waitForFinished();
  }
  // Waits (up to 10 s) until everything seen so far contains `text`.
  bool waitFor(const QString& text) {
    QDeadlineTimer deadline(10000);
    while (!seen_.contains(text)) {
      if (deadline.hasExpired() || !process_.waitForReadyRead(int(deadline.remainingTime()))) break;
      seen_ += QString::fromUtf8(process_.readAll());
    }
    return seen_.contains(text);
  }
  void forget() { seen_.clear(); }
  const QString& seen() const { return seen_; }

 private:
  QProcess process_;
  QString seen_;
};

QString normalised(QString text) { return text.simplified(); }

TEST(LauncherBadge, SendsTheCountForTheDesktopEntryOnTheSessionBus) {
  klt::qtApp();
  if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("dbus-monitor")).isEmpty())
    GTEST_SKIP() << "dbus-daemon and dbus-monitor (Debian packages dbus-daemon, dbus-bin) are not installed";
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  Monitor monitor(bus.address());
  ASSERT_TRUE(monitor.waitFor(QStringLiteral("NameLost"))) << monitor.seen().toStdString();  // listening
  QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("badge-test"));
  ASSERT_TRUE(connection.isConnected());
  {
    ui::LauncherBadge badge(connection);
    struct Case {
      uint64_t count;
      const char* visible;
    } cases[] = {{3, "true"}, {0, "false"}, {12, "true"}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.count);
      monitor.forget();
      badge.setCount(c.count);
      EXPECT_EQ(badge.count(), c.count);
      ASSERT_TRUE(monitor.waitFor(QStringLiteral("boolean"))) << monitor.seen().toStdString();
      const QString seen = normalised(monitor.seen());
      EXPECT_TRUE(
          seen.contains(QStringLiteral("path=/com/canonical/unity/launcherentry/klmobile; "
                                       "interface=com.canonical.Unity.LauncherEntry; member=Update")))
          << seen.toStdString();
      EXPECT_TRUE(seen.contains(QStringLiteral("string \"application://klmobile.desktop\"")))
          << seen.toStdString();
      EXPECT_TRUE(seen.contains(QStringLiteral("string \"count\" variant int64 %1").arg(c.count)))
          << seen.toStdString();
      EXPECT_TRUE(seen.contains(QStringLiteral("string \"count-visible\" variant boolean ") + c.visible))
          << seen.toStdString();
    }
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("badge-test"));
}

TEST(LauncherBadge, WithoutABusKeepsTheNumberAndSendsNothing) {
  klt::qtApp();
  ui::LauncherBadge badge(QDBusConnection(QStringLiteral("no-such-connection")));
  badge.setCount(5);
  EXPECT_EQ(badge.count(), 5u);
}

}  // namespace
