#include "apps/klmobile/WindowApp.h"

#include <time.h>
#include <unistd.h>

#include <QQuickWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Classes/core/KLSettings.h"
#include "Classes/core/app/KLMobileAppDelegate.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Window.h"
#include "apps/klmobile/Command.h"

namespace klmobile {

namespace {

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Processor time of every thread so far (ms): beside the wall time, a measure a busy machine disturbs
// less.
double processorMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

// KLMOBILE_FIRST_FRAME=FILE: when the first frame is on the screen, write to FILE the time since the
// process started (ms), the resident memory (KiB) and the processor time (ms), save a picture of the
// window beside it as FILE.png, and quit (for the benchmark and the display test).
void reportFirstFrame(ui::Window& window, const std::string& file,
                      std::chrono::steady_clock::time_point start) {
  auto* quick = window.quickWindow();
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection =
      QObject::connect(quick, &QQuickWindow::frameSwapped, quick, [&window, quick, file, start, connection] {
        QObject::disconnect(*connection);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        long rss = residentKiB();
        double cpu = processorMs();
        // Outside the frame's signal: with a threaded render loop the render thread is still in it.
        QMetaObject::invokeMethod(
            quick,
            [&window, file, ms, rss, cpu] {
              window.grab().save(QString::fromStdString(file + ".png"));
              std::ofstream(file) << ms << " " << rss << " " << cpu << "\n";
              ui::Application::instance()->quit();
            },
            Qt::QueuedConnection);
      });
}

}  // namespace

int runWindow(int argc, char** argv, std::chrono::steady_clock::time_point start) {
  if (!ui::Application::displayAvailable()) {
    printError(
        "there is no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
        "the commands work without one: klmobile --help");
    return kExitUsage;
  }
  const char* report = std::getenv("KLMOBILE_FIRST_FRAME");
  // Qt 6.4's window grab can crash the threaded render loop: the report grabs on the basic loop.
  if (report && *report) ::setenv("QSG_RENDER_LOOP", "basic", 0);
  ui::Application app(argc, argv);
  ui::Window window;
  KLMobileAppDelegate delegate(window, KLSettings::sharedSettings());
  if (report && *report) reportFirstFrame(window, report, start);
  delegate.applicationDidFinishLaunching();
  return app.exec();
}

}  // namespace klmobile
