// klmobile-bare-window: the smallest Qt Quick window (a coloured rectangle with a line of text at the
// size of KLMobile's window), the baseline of the window benchmark. With KLMOBILE_FIRST_FRAME=FILE it
// reports like klmobile: the time from the start of main to the first frame (ms), the resident
// memory (KiB) and the processor time (ms) then, and quits.

#include <time.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  QGuiApplication app(argc, argv);
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(
      "import QtQuick\nRectangle { color: '#333333'; Text { anchors.centerIn: parent; "
      "color: 'white'; text: 'Bare window' } }",
      QUrl());
  QQuickWindow window;
  window.resize(320, 480);
  auto* item = qobject_cast<QQuickItem*>(component.create());
  if (!item) return 1;
  item->setParentItem(window.contentItem());
  item->setSize({320, 480});
  const char* report = std::getenv("KLMOBILE_FIRST_FRAME");
  if (report && *report) {
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&, file = std::string(report)] {
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      long rss = residentKiB();
      timespec cpuTime{};
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuTime);
      double cpu = double(cpuTime.tv_sec) * 1000 + double(cpuTime.tv_nsec) / 1e6;
      QMetaObject::invokeMethod(
          &app,
          [file, ms, rss, cpu] {
            std::ofstream(file) << ms << " " << rss << " " << cpu << "\n";
            QCoreApplication::quit();
          },
          Qt::QueuedConnection);
    });
  }
  window.show();
  int status = app.exec();
  delete item;
  return status;
}
