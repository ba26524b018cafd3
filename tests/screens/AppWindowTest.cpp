#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <string>

#include "Platform/base/Localized.h"
#include "Platform/ui/AlertView.h"
#include "tests/screens/ScreenFixture.h"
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

// klmobile under a virtual X display, used through real X input (xdotool): signing in from the
// settings tab with the password typed after a Tab, signing out, Ctrl+Q. The points to click are read
// from the same screens laid out offscreen here first.
class XInput : public klt::ScreenTest {
 protected:
  // The centre of the visible item named name under root, as "X Y" in window points.
  std::string centreOf(QQuickItem* root, const QString& name) {
    QQuickItem* found = nullptr;
    EXPECT_TRUE(klt::waitFor([&] { return (found = klt::findItem(root, name)) != nullptr; }))
        << name.toStdString();
    if (!found) return "0 0";
    QPointF c = found->mapToScene({found->width() / 2, found->height() / 2});
    return std::to_string(qRound(c.x())) + " " + std::to_string(qRound(c.y()));
  }
};

TEST_F(XInput, SignsInFromSettingsWithTheKeyboardAndTheMouseThenSignsOut) {
  if (klt::runCommand("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run or xdotool is not installed";
  startServer();
  preferences_.set("defaultTab", base::Value(int64_t(3)));
  launch();
  QQuickItem* content = window().quickWindow()->contentItem();
  std::string signIn = centreOf(content, "signInButton");
  klt::tap(window(), klt::findItem(content, "signInButton"));
  ASSERT_TRUE(klt::waitFor([&] { return root().loginController() != nullptr; }));
  settled();
  std::string email = centreOf(content, "usernameFieldInput");
  auto text = [](const char* key) { return QString::fromStdString(base::localized(key)); };
  QPointer<ui::AlertView> alert =
      new ui::AlertView(text("SignOut"), text("CofirmSignOut"), text("Cancel"), {text("SignOut")});
  alert->show();
  settled();
  std::string confirm = centreOf(window().alertLayer(), "alertButton1");
  alert->clickButton(0);
  ASSERT_TRUE(klt::waitFor([&] { return alert.isNull(); }));
  delegate_.reset();
  window_.reset();

  // The program's own folders, its settings pointing at the local service, the settings tab first.
  std::string home = dir_.file("x-input");
  {
    base::Preferences first(home + "/config/KLMobile/Preferences.plist");
    first.set("apiServer", base::Value(server_->address()));
    first.set("defaultTab", base::Value(int64_t(3)));
  }
  std::string out;
  int status = klt::runCommand(
      "env -u QT_QPA_PLATFORM -u QT_QUICK_BACKEND -u QSG_RENDER_LOOP XDG_CONFIG_HOME=" + home +
          "/config XDG_CACHE_HOME=" + home + "/cache XDG_DATA_HOME=" + home +
          "/data KLMOBILE_KEYSTORE=file NO_PROXY=127.0.0.1 KLMOBILE_CA_BUNDLE=" + server_->caFile() +
          " KLMOBILE=" + KLMOBILE_CLI + " SIGN_IN_BUTTON='" + signIn + "' EMAIL_FIELD='" + email +
          "' ALERT_CONFIRM='" + confirm + "' xvfb-run -a -s '-screen 0 640x960x24 -dpi 96' " +
          klt::sourceDir() + "/screens/x-input-sign-in.sh 2>&1",
      &out);
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
