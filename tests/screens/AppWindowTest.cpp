#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

// klmobile itself, as a user starts it.
class AppWindow : public ::testing::Test {
 protected:
  klt::TempDir dir_;
  std::string environment() const {
    return "XDG_CONFIG_HOME=" + dir_.file("config") + " XDG_CACHE_HOME=" + dir_.file("cache") +
           " XDG_DATA_HOME=" + dir_.file("data") + " KLMOBILE_KEYSTORE=file ";
  }
};

TEST_F(AppWindow, WithoutADisplayItSaysSoInOneLineAndExitsWithTwo) {
  std::string out;
  int status = klt::runCommand(
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + environment() + KLMOBILE_CLI + " 2>&1", &out);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("no display"), std::string::npos) << out;
}

TEST_F(AppWindow, UnderAVirtualDisplayItOpensItsWindow) {
  if (klt::runCommand("command -v xvfb-run >/dev/null") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  std::string report = dir_.file("first-frame");
  std::string out;
  int status = klt::runCommand("env -u QT_QPA_PLATFORM -u QT_QUICK_BACKEND " + environment() +
                                   "KLMOBILE_FIRST_FRAME=" + report +
                                   " xvfb-run -a -s '-screen 0 640x960x24' " + KLMOBILE_CLI + " 2>&1",
                               &out);
  ASSERT_EQ(status, 0) << out;
  double ms = 0;
  long rssKiB = 0;
  std::ifstream(report) >> ms >> rssKiB;
  EXPECT_GT(ms, 0);
  EXPECT_GT(rssKiB, 0);
  QImage shot(QString::fromStdString(report + ".png"));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.width() * 3, shot.height() * 2);  // 320 x 480 points, at whatever scale
  // The tab bar is drawn at the bottom: its row is not the black of an empty window.
  QRgb tabBar = shot.pixel(shot.width() / 8 + 1, shot.height() - shot.height() / 40);
  QRgb middle = shot.pixel(shot.width() / 2, shot.height() / 3);
  EXPECT_NE(middle, qRgb(0, 0, 0));
  EXPECT_NE(tabBar, middle);
  shot.save(QString::fromStdString(klt::binaryDir() + "/tests/screenshots/app-window-xvfb.png"));
}

}  // namespace
