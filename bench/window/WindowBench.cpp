// The window: start to first frame and resident memory of klmobile beside the smallest Qt Quick
// window (klmobile-bare-window), both started alternately in the same run, offscreen with the software
// renderer (and the processor time both spent until then, which a busy machine disturbs less); and the time
// of every frame drawn while switching tabs and while screens slide in (the sign-in overlay, a pushed
// screen), in the same software renderer. Read the ratios and the frame times, not the wall times.

#include <benchmark/benchmark.h>

#include <QQuickWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Classes/core/KLSettings.h"
#include "Classes/core/app/KLMobileAppDelegate.h"
#include "Platform/base/Preferences.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Window.h"

namespace {

struct FirstFrame {
  double ms = 0;
  long rssKiB = 0;
  double cpuMs = 0;  // processor time of all threads: less disturbed by a busy machine than ms
};

// Runs program with the first-frame report and reads it back.
FirstFrame firstFrame(const std::string& program) {
  std::string report = "/tmp/klmobile-bench-first-frame";
  std::string home = "/tmp/klmobile-bench-home";
  std::string command =
      "env QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software QSG_RENDER_LOOP=basic "
      "XDG_CONFIG_HOME=" +
      home + "/config XDG_CACHE_HOME=" + home + "/cache XDG_DATA_HOME=" + home +
      "/data KLMOBILE_KEYSTORE=file KLMOBILE_FIRST_FRAME=" + report + " " + program + " >/dev/null 2>&1";
  std::remove(report.c_str());
  FirstFrame result;
  if (std::system(command.c_str()) != 0) return result;
  std::ifstream(report) >> result.ms >> result.rssKiB >> result.cpuMs;
  return result;
}

void BM_WindowStartToFirstFrame(benchmark::State& state) {
  const std::string app = KLMOBILE_CLI, bare = KLMOBILE_BARE_WINDOW;
  std::vector<FirstFrame> ours, baseline;
  for (auto _ : state) {
    ours.push_back(firstFrame(app));
    baseline.push_back(firstFrame(bare));
    if (ours.back().ms <= 0 || baseline.back().ms <= 0) {
      state.SkipWithError("a program did not report its first frame");
      return;
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::vector<double> ourMs, bareMs, ourRss, bareRss, ourCpu, bareCpu;
  for (const FirstFrame& f : ours)
    ourMs.push_back(f.ms), ourRss.push_back(double(f.rssKiB)), ourCpu.push_back(f.cpuMs);
  for (const FirstFrame& f : baseline)
    bareMs.push_back(f.ms), bareRss.push_back(double(f.rssKiB)), bareCpu.push_back(f.cpuMs);
  state.counters["klmobile_ms"] = median(ourMs);
  state.counters["bare_ms"] = median(bareMs);
  state.counters["time_ratio"] = median(ourMs) / median(bareMs);
  state.counters["klmobile_MiB"] = median(ourRss) / 1024;
  state.counters["bare_MiB"] = median(bareRss) / 1024;
  state.counters["memory_ratio"] = median(ourRss) / median(bareRss);
  state.counters["cpu_ratio"] = median(bareCpu) > 0 ? median(ourCpu) / median(bareCpu) : 0;
}
BENCHMARK(BM_WindowStartToFirstFrame)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

ui::Application& application() {
  static ui::Application* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    ::setenv("QSG_RENDER_LOOP", "basic", 1);
    static int argc = 1;
    static char name[] = "klmobile-bench";
    static char* argv[] = {name, nullptr};
    return new ui::Application(argc, argv);
  }();
  return *app;
}

void runFor(std::chrono::milliseconds time) {
  auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Every frame's time (synchronise, render, present) while the user switches tabs and screens slide.
void BM_WindowTabSwitchFrames(benchmark::State& state) {
  application();
  std::string prefs = "/tmp/klmobile-bench-frames.plist";
  std::remove(prefs.c_str());
  base::Preferences preferences(prefs);
  KLSettings settings(preferences);
  settings.setApiServer("127.0.0.1:1");  // nothing listens: the sign-in screen slides in and stays
  ui::Window window;
  KLMobileAppDelegate delegate(window, settings);
  delegate.applicationDidFinishLaunching();
  std::vector<double> frames;
  std::chrono::steady_clock::time_point frameStart;
  QObject::connect(
      window.quickWindow(), &QQuickWindow::beforeSynchronizing, window.quickWindow(),
      [&] { frameStart = std::chrono::steady_clock::now(); }, Qt::DirectConnection);
  QObject::connect(
      window.quickWindow(), &QQuickWindow::frameSwapped, window.quickWindow(),
      [&] {
        frames.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count());
      },
      Qt::DirectConnection);
  runFor(std::chrono::milliseconds(300));
  frames.clear();
  KLRootViewController& root = delegate.rootController();
  for (auto _ : state) {
    for (int tab : {3, 0, 2, 3, 1, 0}) {
      root.tabBar().userSelected(tab);
      runFor(std::chrono::milliseconds(450));  // the overlay's slide and the screen that follows
    }
    root.tabBar().userSelected(3);
    runFor(std::chrono::milliseconds(100));
    ui::Animation::running();
  }
  if (frames.empty()) {
    state.SkipWithError("no frame was drawn");
    return;
  }
  std::sort(frames.begin(), frames.end());
  state.counters["frames"] = double(frames.size());
  state.counters["median_frame_ms"] = frames[frames.size() / 2];
  state.counters["p95_frame_ms"] = frames[frames.size() * 95 / 100];
  state.counters["max_frame_ms"] = frames.back();
}
BENCHMARK(BM_WindowTabSwitchFrames)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
