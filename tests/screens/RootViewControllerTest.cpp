#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Classes/core/KLKeychainItem.h"
#include "Classes/core/app/KLRootViewController.h"
#include "Classes/screens/browse/KLJoinViewController.h"
#include "Classes/screens/browse/KLSettingsViewController.h"
#include "Classes/service/KLMivlakGetVersionTransaction.h"
#include "Classes/store/KLMemoryCache.h"
#include "Classes/store/objects/KLImageStore.h"
#include "Platform/base/Localized.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/PropertyList.h"
#include "Platform/ui/AlertView.h"
#include "tests/integration/ServiceFixture.h"
#include "tests/screens/ScreenFixture.h"
#include "tests/upload/UploadPictures.h"

namespace {

using namespace std::chrono_literals;

QString text(const char* key) { return QString::fromStdString(base::localized(key)); }

// What the sign-in screen shows.
QString loginError(KLRootViewController& root) { return root.loginController()->errorText(); }
bool loginTermsVisible(KLRootViewController& root) { return root.loginController()->tosVisible(); }

class RootScreen : public klt::ScreenTest {
 protected:
  // The sign-in screen (or the error screen) is up and has stopped moving.
  bool loginUp() {
    return klt::waitFor([&] {
      ui::ViewController* shown = root().loginController()
                                      ? static_cast<ui::ViewController*>(root().loginController())
                                      : root().errorController();
      return shown && ui::Animation::running().isEmpty();
    });
  }
  void submit(const std::string& user, const std::string& password, bool tos = false) {
    ASSERT_NE(root().loginController(), nullptr);
    root().loginViewControllerDidFinish(*root().loginController(), user, password, server_->address(), tos);
  }
  QString alertTitle() {
    auto alerts = ui::AlertView::alerts();
    return alerts.isEmpty() ? QString() : alerts.front()->title();
  }
  void dismissAlerts() {
    while (!ui::AlertView::alerts().isEmpty()) {
      QPointer<ui::AlertView> alert = ui::AlertView::alerts().front();
      alert->clickButton(0);
      ASSERT_TRUE(klt::waitFor([&] { return alert.isNull(); }));
    }
  }
  QQuickItem* item(const QString& name) { return klt::findItem(window().quickWindow()->contentItem(), name); }
  // Taps the visible item named name as a user would, once it is there, and lets the screen settle.
  void tapItem(const QString& name) {
    QQuickItem* found = nullptr;
    ASSERT_TRUE(klt::waitFor([&] { return (found = item(name)) != nullptr; })) << name.toStdString();
    // Where it is once laid out: a frame drawn after it appeared.
    settled();
    window().grab();
    klt::tap(window(), found);
    settled();
  }
  // The screen on top of the current workflow's stack.
  ui::ViewController* topScreen() {
    KLWorkflow* workflow = root().workflow();
    return workflow && workflow->navigationController()
               ? workflow->navigationController()->topViewController()
               : nullptr;
  }
  void resizeWindow(QSize size) {
    window().quickWindow()->resize(size);
    ASSERT_TRUE(klt::waitFor([&] { return window().quickWindow()->contentItem()->size() == QSizeF(size); }))
        << "asked " << size.width() << "x" << size.height() << ", got "
        << window().quickWindow()->contentItem()->width() << "x"
        << window().quickWindow()->contentItem()->height();
    settled();
  }
  // Stored credentials as an earlier run left them.
  void storeCredentials() {
    settings_.setDefaultUsername("demo@example.com");
    KLKeychainItem("demo@example.com", KLMivlakSession::KLMivlakSessionService()).setPassword("demo1234");
  }
};

TEST_F(RootScreen, LaunchShowsTheStoredTabAndTerminationStoresIt) {
  struct Case {
    std::optional<int> stored;
    int shown;
  } cases[] = {{std::nullopt, 0}, {3, 3}, {0, 0}, {9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or(-1));
    if (c.stored)
      preferences_.set("defaultTab", base::Value(int64_t(*c.stored)));
    else
      preferences_.remove("defaultTab");
    KLRootViewController& r = launch();
    EXPECT_EQ(r.tabBar().selectedIndex(), c.shown);
    ASSERT_NE(r.workflow(), nullptr);
    EXPECT_EQ(r.selectedTab(), c.shown);
    delegate_.reset();
    window_.reset();
  }
  launch();
  screenshot("root-launch-edit-tab");
  // Every tab shows its icon (a picture that failed to load leaves an empty space).
  for (const ui::TabBarItem* item : root().tabBar().items()) {
    QQuickItem* tab =
        klt::findItem(window_->quickWindow()->contentItem(), "tab" + QString::number(item->tag()));
    ASSERT_NE(tab, nullptr);
    bool shown = false;
    for (QQuickItem* child : tab->childItems())
      if (child->property("source").isValid()) shown = child->property("status").toInt() == 1;  // Image.Ready
    EXPECT_TRUE(shown) << item->title().toStdString();
  }
  root().tabBar().userSelected(3);
  screenshot("root-settings-tab");
  base::NotificationCenter::shared().post(base::NotificationName::WillTerminate);
  EXPECT_EQ(settings_.defaultTab(), 3);
  root().tabBar().userSelected(0);
  base::NotificationCenter::shared().post(base::NotificationName::WillTerminate);
  EXPECT_FALSE(preferences_.contains("defaultTab"));  // 0 is stored by removing the key
}

TEST_F(RootScreen, OnlineTabSignedOutSlidesInTheSignInScreenAndSigningInSlidesItOut) {
  startServer();
  launch();
  root().tabBar().userSelected(1);
  ASSERT_TRUE(loginUp());
  EXPECT_EQ(root().workflow(), nullptr);
  QQuickItem* panel = root().loginController()->navigationController()->view();
  EXPECT_EQ(panel->y(), 0);
  screenshot("root-sign-in-overlay");

  QPointer<ui::ViewController> container = root().loginController()->navigationController();
  submit("demo@example.com", "demo1234");
  for (ui::TabBarItem* item : root().tabBar().items()) EXPECT_FALSE(item->enabled());  // while checking
  ASSERT_TRUE(klt::waitFor(
      [&] { return container.isNull() && root().workflow() && ui::Animation::running().isEmpty(); }));
  EXPECT_TRUE(root().session()->isLoggedIn());
  EXPECT_EQ(root().selectedTab(), 1);
  for (ui::TabBarItem* item : root().tabBar().items()) EXPECT_TRUE(item->enabled());
  screenshot("root-online-tab-signed-in");
}

TEST_F(RootScreen, EverySignInStatusShowsItsText) {
  startServer();
  launch();
  root().tabBar().userSelected(1);
  ASSERT_TRUE(loginUp());

  submit("demo@example.com", "wrong-password");
  ASSERT_TRUE(
      klt::waitFor([&] { return root().loginController() && loginError(root()) == text("LoginError"); }));
  EXPECT_FALSE(loginTermsVisible(root()));
  EXPECT_FALSE(root().session()->hasRememberedCredentials());
  screenshot("root-sign-in-wrong-password");

  struct Case {
    const char* user;
    const char* alertKey;
  } alerts[] = {{"unverified@example.com", "AccountNotVerified"},
                {"other@example.com", "AccountNotRegistered"},
                {"nodomain@example.com", "AccountNotRegistered"}};
  for (const Case& c : alerts) {
    SCOPED_TRACE(c.user);
    submit(c.user, "demo1234");
    ASSERT_TRUE(klt::waitFor([&] { return alertTitle() == text(c.alertKey); }));
    EXPECT_EQ(loginError(root()), QString());
    screenshot(std::string("root-sign-in-") + c.alertKey);
    dismissAlerts();
  }

  klt::setTermsVersion(*server_, 2);
  submit("demo@example.com", "demo1234");
  ASSERT_TRUE(klt::waitFor([&] { return root().loginController() && loginTermsVisible(root()); }));
  screenshot("root-sign-in-newer-terms");
  submit("demo@example.com", "demo1234", true);
  ASSERT_TRUE(klt::waitFor([&] { return root().session()->isLoggedIn() && !root().isLoginShown(); }));

  // The service unreachable: the error screen in place of the sign-in screen.
  root().session()->logout();
  klt::IdlePort refusing;
  root().session()->setServerAddress("127.0.0.1:" + std::to_string(refusing.port()));
  root().session()->rememberUsername("demo@example.com", "demo1234");
  root().tabBar().userSelected(0);
  root().tabBar().userSelected(1);
  ASSERT_TRUE(klt::waitFor([&] { return root().errorController() != nullptr; }));
  ASSERT_TRUE(loginUp());
  EXPECT_EQ(root().loginController(), nullptr);
  screenshot("root-network-failure");
  dismissAlerts();
}

TEST_F(RootScreen, ServiceErrorsBecomeAlertsAndOneNetworkFailureOneAlert) {
  startServer();
  launch();
  auto session = root().session();
  auto probe = std::make_shared<KLMivlakGetVersionTransaction>(session, root().xmlParser());
  root().mivlakSessionTellUserAPIError(*session, *probe, "1107", "server text");
  ASSERT_EQ(ui::AlertView::alerts().size(), 1);
  EXPECT_EQ(ui::AlertView::alerts().front()->title(),
            QString::fromStdString(base::formatLocalized("APIError", "1107")));
  EXPECT_EQ(ui::AlertView::alerts().front()->message(), text("UnableToCreateAsset"));
  screenshot("root-api-error");
  dismissAlerts();
  root().mivlakSessionTellUserAPIError(*session, *probe, "1200", "<b>Album is full</b>");
  EXPECT_EQ(ui::AlertView::alerts().front()->message(), "<b>Album is full</b>");
  // Shown as the service wrote it, never as markup.
  QQuickItem* message = klt::findItem(window().alertLayer(), "alertMessage");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->property("textFormat").toInt(), 0);  // Text.PlainText
  EXPECT_EQ(message->property("text").toString(), "<b>Album is full</b>");
  dismissAlerts();

  for (int i = 0; i < 3; ++i) root().mivlakSessionTellUserNetworkConnectionFailed(*session, *probe);
  EXPECT_EQ(ui::AlertView::alerts().size(), 1);
  EXPECT_EQ(ui::AlertView::alerts().front()->title(), text("NetworkFailed"));
  dismissAlerts();
}

TEST_F(RootScreen, SettingsSignOutAsksFirstThenForgetsThePasswordAndTheDestination) {
  startServer();
  launch();
  root().session()->rememberUsername("demo@example.com", "demo1234");
  settings_.setDefaultDestination(KLAlbum(std::nullopt, std::string("1")));
  // A picture of the account's in the picture cache: signing out takes it too.
  root().imageStore().memoryCache().setImage(base::Data{'p', 'i', 'c'}, 64, "Mon, 01 Jan 2024 00:00:00 GMT",
                                             "asset-1", "account-1");
  ASSERT_EQ(root().imageStore().memoryCache().count(), 1u);
  root().tabBar().userSelected(3);
  auto* settingsScreen =
      qobject_cast<KLSettingsViewController*>(root().workflow()->navigationController()->topViewController());
  ASSERT_NE(settingsScreen, nullptr);
  EXPECT_EQ(settingsScreen->accountText(), "demo@example.com");
  EXPECT_EQ(settingsScreen->signInButtonTitle(), text("SignOut"));
  screenshot("settings-signed-in");

  klt::tap(window(), klt::findItem(window().quickWindow()->contentItem(), "signInButton"));
  ASSERT_EQ(ui::AlertView::alerts().size(), 1);
  screenshot("settings-sign-out-confirmation");
  ui::AlertView::alerts().front()->clickButton(0);  // Cancel changes nothing
  ASSERT_TRUE(klt::waitFor([] { return ui::AlertView::alerts().isEmpty(); }));
  EXPECT_TRUE(root().session()->hasRememberedCredentials());
  EXPECT_TRUE(settings_.defaultDestination().has_value());

  klt::tap(window(), klt::findItem(window().quickWindow()->contentItem(), "signInButton"));
  ui::AlertView::alerts().front()->clickButton(1);
  ASSERT_TRUE(klt::waitFor([&] { return settingsScreen->accountText() == text("NotSignedIn"); }));
  EXPECT_EQ(settingsScreen->signInButtonTitle(), text("SignInSignUp"));
  EXPECT_FALSE(root().session()->hasRememberedCredentials());
  EXPECT_FALSE(KLKeychainItem("demo@example.com", KLMivlakSession::KLMivlakSessionService()).password());
  EXPECT_FALSE(settings_.defaultDestination().has_value());
  EXPECT_EQ(root().imageStore().memoryCache().count(), 0u);
  screenshot("settings-signed-out");

  // The engineering panel: hidden until Ctrl+Shift+E.
  EXPECT_EQ(klt::findItem(window().quickWindow()->contentItem(), "engineeringPanel"), nullptr);
  QTest::keyClick(window().quickWindow(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(settingsScreen->engineeringVisible());
  screenshot("settings-engineering");
  klt::tap(window(), klt::findItem(window().quickWindow()->contentItem(), "aboutButton"));
  ASSERT_TRUE(
      klt::waitFor([&] { return root().workflow()->navigationController()->viewControllers().size() == 2; }));
  screenshot("settings-about");
  EXPECT_NE(klt::findItem(window().quickWindow()->contentItem(), "versionLabel"), nullptr);
}

// Every button that leads to a change of workflow, pressed on the screen it belongs to: the screen that
// is released by it goes only after its own handler has returned.
TEST_F(RootScreen, ButtonsThatChangeTheWorkflowReleaseTheirOwnScreenSafely) {
  startServer();
  launch();
  tapItem("tab3");
  ASSERT_NE(qobject_cast<KLSettingsViewController*>(topScreen()), nullptr);
  // A tab switch with a screen pushed on the stack.
  tapItem("aboutButton");
  ASSERT_TRUE(klt::waitFor([&] { return qobject_cast<KLAboutViewController*>(topScreen()) != nullptr; }));
  tapItem("tab0");
  EXPECT_EQ(root().selectedTab(), 0);
  tapItem("tab3");
  QPointer<ui::ViewController> settingsScreen = topScreen();
  ASSERT_NE(qobject_cast<KLSettingsViewController*>(settingsScreen), nullptr);

  // Signed out, "Sign In or Sign Up" replaces the settings workflow with the sign-in screen.
  EXPECT_EQ(item("signInButton")->property("text").toString(), text("SignInSignUp"));
  tapItem("signInButton");
  ASSERT_TRUE(loginUp());
  EXPECT_EQ(root().workflow(), nullptr);
  ASSERT_TRUE(klt::waitFor([&] { return settingsScreen.isNull(); })) << "released on a later turn";
  screenshot("settings-sign-in-from-settings");

  // The sign-in screen's own button brings the settings back, signed in.
  root().loginController()->setUsername("demo@example.com");
  root().loginController()->setPassword("demo1234");
  tapItem("signInButton");
  ASSERT_TRUE(klt::waitFor([&] {
    auto* settings = qobject_cast<KLSettingsViewController*>(topScreen());
    return settings && !root().isLoginShown() && settings->accountText() == "demo@example.com";
  }));
  EXPECT_EQ(root().selectedTab(), 3);
  EXPECT_TRUE(root().session()->isLoggedIn());
  settled();  // the sign-in screen has slid out

  // Signing out through the alert's own button.
  tapItem("signInButton");
  ASSERT_EQ(ui::AlertView::alerts().size(), 1);
  tapItem("alertButton1");
  ASSERT_TRUE(klt::waitFor([&] {
    auto* settings = qobject_cast<KLSettingsViewController*>(topScreen());
    return settings && settings->accountText() == text("NotSignedIn");
  }));
  EXPECT_FALSE(root().session()->isLoggedIn());
  tapItem("signInButton");
  ASSERT_TRUE(loginUp()) << "and signing in again works the same way";
}

TEST_F(RootScreen, SignInScreenAtLaunchFillsTheWindowAndFollowsItsSize) {
  startServer();
  for (int tab : {1, 2}) {
    SCOPED_TRACE(tab);
    preferences_.set("defaultTab", base::Value(int64_t(tab)));
    launch();
    ASSERT_TRUE(loginUp());
    QQuickItem* panel = root().loginController()->navigationController()->view();
    EXPECT_EQ(panel->size(), root().view()->size()) << "not drawn at zero width";
    EXPECT_EQ(panel->width(), 320);
    screenshot("root-launch-tab" + std::to_string(tab) + "-sign-in");
    if (tab == 2) break;
    delegate_.reset();
    window_.reset();
  }
  QQuickItem* panel = root().loginController()->navigationController()->view();
  for (QSize size : {QSize(480, 640), QSize(640, 400), QSize(320, 480)}) {
    std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
    SCOPED_TRACE(name);
    resizeWindow(size);
    EXPECT_EQ(panel->size(), root().view()->size());
    EXPECT_EQ(panel->width(), size.width());
    screenshot("root-sign-in-" + name);
    // The sign-up form over the whole window, also when the window changes under it.
    tapItem("joinButton");
    QQuickItem* form = nullptr;
    ASSERT_TRUE(klt::waitFor([&] { return (form = item("joinScrollView")) != nullptr; }));
    KLJoinViewController* join = root().loginController()->joinViewController();
    ASSERT_NE(join, nullptr);
    QQuickItem* stack = join->navigationController()->view();
    EXPECT_EQ(stack->size(), QSizeF(size));
    resizeWindow(size.transposed().expandedTo(ui::Window::kMinimumSize));
    EXPECT_EQ(stack->size(), window().quickWindow()->contentItem()->size());
    resizeWindow(size);
    screenshot("join-" + name);
    // An alert stays in the middle of the window.
    join->continueTapped();  // an empty form: the first error's alert
    ASSERT_TRUE(klt::waitFor([] { return !ui::AlertView::alerts().isEmpty(); }));
    QQuickItem* alertPanel = nullptr;
    ASSERT_TRUE(
        klt::waitFor([&] { return (alertPanel = klt::findItem(window().alertLayer(), "alertPanel")); }));
    settled();
    QPointF centre = alertPanel->mapToScene({alertPanel->width() / 2, alertPanel->height() / 2});
    EXPECT_EQ(centre, QPointF(size.width() / 2.0, size.height() / 2.0));
    screenshot("join-alert-" + name);
    dismissAlerts();
    tapItem("leftBarButton");
    ASSERT_TRUE(klt::waitFor([&] { return item("joinScrollView") == nullptr; }));
  }
}

// Texts on screen under root that do not fit: cut off (wider than their item, neither elided nor
// wrapped) or reaching outside the window.
QStringList cutOffTexts(QQuickItem* root, QSizeF window) {
  QStringList found;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (!item->isVisible() || item->opacity() == 0) return;
    if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty()) {
      QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
      bool elided = item->property("elide").toInt() != 0 || item->property("wrapMode").toInt() != 0;
      bool tooWide = !elided && item->implicitWidth() > item->width() + 1;
      bool outside = r.left() < -1 || r.right() > window.width() + 1;
      if (tooWide || outside) found.push_back(item->property("text").toString());
    }
    for (QQuickItem* child : item->childItems()) visit(child);
  };
  visit(root);
  return found;
}

TEST_F(RootScreen, EveryTitleAndButtonFitsAtTheSmallestWindow) {
  startServer();
  launch();
  resizeWindow(ui::Window::kMinimumSize);
  QQuickItem* content = window().quickWindow()->contentItem();
  QSizeF size = content->size();
  tapItem("tab3");
  QTest::keyClick(window().quickWindow(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
  settled();
  EXPECT_EQ(cutOffTexts(content, size), QStringList()) << "settings";
  screenshot("min-settings");
  // Below the engineering panel the account panel is scrolled out of sight: its button from here.
  qobject_cast<KLSettingsViewController*>(topScreen())->signInOrOutTapped();
  ASSERT_TRUE(loginUp());
  settled();
  EXPECT_EQ(cutOffTexts(content, size), QStringList()) << "sign-in";
  screenshot("min-sign-in");
  tapItem("joinButton");
  ASSERT_TRUE(klt::waitFor([&] { return item("joinScrollView") != nullptr; }));
  settled();
  EXPECT_EQ(cutOffTexts(content, size), QStringList()) << "sign-up";
  screenshot("min-sign-up");
  tapItem("leftBarButton");
  ASSERT_TRUE(klt::waitFor([&] { return item("joinScrollView") == nullptr; }));
}

TEST_F(RootScreen, NetworkErrorScreenTriesAgainWithItsButton) {
  startServer();
  storeCredentials();
  klt::IdlePort refusing;
  settings_.setApiServer("127.0.0.1:" + std::to_string(refusing.port()));
  preferences_.set("defaultTab", base::Value(int64_t(1)));
  launch();
  ASSERT_TRUE(klt::waitFor([&] { return root().errorController() != nullptr; }));
  ASSERT_TRUE(loginUp());
  QString title = item("errorTitle")->property("text").toString();
  QString message = item("errorMessage")->property("text").toString();
  EXPECT_FALSE(message.startsWith(title)) << "the title is not said twice";
  screenshot("root-network-error");

  // Still unreachable: the button waits for the answer, then works again.
  QPointer<KLErrorViewController> error = root().errorController();
  QSignalSpy enabled(error.data(), &KLErrorViewController::tryAgainEnabledChanged);
  tapItem("tryAgainButton");
  ASSERT_TRUE(klt::waitFor([&] { return enabled.size() == 2; })) << "disabled while trying, then enabled";
  EXPECT_TRUE(error->tryAgainEnabled());
  EXPECT_EQ(root().errorController(), error.data()) << "the same screen stays";

  // Reachable again: signed in, the tab's workflow in place of the error screen.
  root().session()->setServerAddress(server_->address());
  tapItem("tryAgainButton");
  ASSERT_TRUE(klt::waitFor(
      [&] { return root().session()->isLoggedIn() && !root().isLoginShown() && root().workflow(); }));
  EXPECT_EQ(root().selectedTab(), 1);
  ASSERT_TRUE(klt::waitFor([&] { return error.isNull(); }));
  EXPECT_TRUE(ui::AlertView::alerts().isEmpty());
}

TEST_F(RootScreen, ALaunchWithStoredCredentialsShowsConnectingUntilSignedIn) {
  startServer();
  storeCredentials();
  preferences_.set("defaultTab", base::Value(int64_t(1)));
  {
    // A service that takes the connection and never answers: the silent sign-in stays under way.
    klt::IdlePort silent(true);
    settings_.setApiServer("127.0.0.1:" + std::to_string(silent.port()));
    launch();
    ASSERT_NE(root().connectingController(), nullptr);
    QQuickItem* message = item("progressMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("text").toString(), text("Connecting"));
    QQuickItem* panel = root().connectingController()->view();
    EXPECT_EQ(panel->width(), root().view()->width());
    EXPECT_EQ(panel->height(), root().view()->height() - KLWorkflow::kTabBarHeight) << "the tabs stay usable";
    screenshot("root-launch-connecting");
    tapItem("tab0");
    EXPECT_EQ(root().connectingController(), nullptr);
    delegate_.reset();
    window_.reset();
  }
  settings_.setApiServer(server_->address());
  launch();
  EXPECT_NE(root().connectingController(), nullptr);
  ASSERT_TRUE(klt::waitFor([&] { return root().session()->isLoggedIn() && root().workflow(); }));
  EXPECT_EQ(root().connectingController(), nullptr);
  EXPECT_EQ(item("progressMessage"), nullptr);
  EXPECT_EQ(root().selectedTab(), 1);
}

// The mean of max - min over the channels of the pixels of rect (0 for greys).
double colourfulness(const QImage& picture, QRectF rect) {
  double sum = 0;
  int n = 0;
  QRect r = rect.toAlignedRect().intersected(picture.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      QColor c = picture.pixelColor(x, y);
      sum += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
      ++n;
    }
  return n ? sum / n : 0;
}

QRectF sceneRect(QQuickItem* item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Every control of the settings screen, used as a user would; what they store takes effect at once
// and reaches the disk off the GUI thread, the newest value last.
TEST_F(RootScreen, SettingsControlsStoreAtOnceAndWriteOffTheGuiThread) {
  launch();
  ASSERT_TRUE(preferences_.writesInBackground());
  std::mutex mutex;
  std::vector<std::thread::id> writers;
  std::vector<double> qualities;
  preferences_.setFileWriter([&](const std::string& file, const base::Value& contents) {
    std::lock_guard lock(mutex);
    writers.push_back(std::this_thread::get_id());
    const base::Value* quality = contents.find("imageQuality");
    qualities.push_back(quality ? quality->toDouble().value_or(-1) : 0.4);
    return base::plist::writeFile(file, contents, base::plist::Format::Binary, 0600);
  });
  tapItem("tab3");
  auto* screen = qobject_cast<KLSettingsViewController*>(topScreen());
  ASSERT_NE(screen, nullptr);
  QTest::keyClick(window().quickWindow(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
  settled();

  tapItem("tipsSwitch");
  EXPECT_FALSE(settings_.showTips());
  tapItem("logSwitch");
  EXPECT_TRUE(settings_.logNetwork());
  // The quality slider dragged from its knob to the right end, a move at a time.
  QQuickItem* slider = item("qualitySlider");
  ASSERT_NE(slider, nullptr);
  QPointF from = slider->mapToScene({slider->width() * 0.4, slider->height() / 2});
  QPointF to = slider->mapToScene({slider->width() - 1, slider->height() / 2});
  QQuickWindow* w = window().quickWindow();
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from.toPoint());
  for (int step = 1; step <= 10; ++step) QTest::mouseMove(w, (from + (to - from) * step / 10.0).toPoint());
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to.toPoint());
  settled();
  EXPECT_GT(settings_.imageQuality(), 0.9f) << "the value takes effect at once";
  EXPECT_EQ(item("qualityLabel")->property("text").toString(), screen->imageQualityText());
  QQuickItem* server = item("apiServerField");
  ASSERT_NE(server, nullptr);
  klt::tap(window(), server);
  ASSERT_TRUE(klt::waitFor([&] { return server->hasActiveFocus(); }));
  QTest::keyClick(w, Qt::Key_End);
  klt::typeText(window(), ":1");
  EXPECT_EQ(settings_.apiServer(), KLSettings::defaultApiServer() + ":1");
  screenshot("settings-every-control");

  preferences_.flush();
  std::lock_guard lock(mutex);
  ASSERT_FALSE(writers.empty());
  for (std::thread::id writer : writers)
    EXPECT_NE(writer, std::this_thread::get_id()) << "written on the GUI thread";
  EXPECT_FLOAT_EQ(static_cast<float>(qualities.back()), settings_.imageQuality())
      << "the newest value is written last";
  EXPECT_EQ(base::Preferences(preferences_.path()).string("apiServer"),
            KLSettings::defaultApiServer() + ":1");
}

// What the settings show at a glance: a switch that is on looks more active (coloured) than one that
// is off, the quality slider fills its track up to the knob, and the about button's icon lies in the
// part of its picture that is never stretched.
TEST_F(RootScreen, SettingsControlsShowTheirStateAtAGlance) {
  launch();
  tapItem("tab3");
  QTest::keyClick(window().quickWindow(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
  settled();
  ASSERT_TRUE(settings_.showTips());
  ASSERT_FALSE(settings_.logNetwork());
  QImage shot = window().grab();
  screenshot("settings-controls-look");
  QRectF on = sceneRect(item("tipsSwitch")), off = sceneRect(item("logSwitch"));
  EXPECT_GT(colourfulness(shot, on), colourfulness(shot, off) + 40) << "on must look more active than off";

  QQuickItem* slider = item("qualitySlider");
  ASSERT_NE(slider, nullptr);
  qreal y = slider->height() / 2;
  QPointF filled = slider->mapToScene({slider->width() * 0.15, y});
  QPointF empty = slider->mapToScene({slider->width() * 0.85, y});
  EXPECT_GT(colourfulness(shot, QRectF(filled, QSizeF(1, 1))), 80)
      << "the track left of the knob is not filled";
  EXPECT_LT(colourfulness(shot, QRectF(empty, QSizeF(1, 1))), 30) << "the track right of the knob is filled";

  // The about button's left cap is 22 points (never stretched): its icon stays inside it.
  for (const char* name : {"AboutButton.svg", "AboutButtonDown.svg"}) {
    SCOPED_TRACE(name);
    QImage picture(QString::fromStdString(klt::sourceDir() + "/../Resources/ui/images/" + name));
    ASSERT_FALSE(picture.isNull());
    ASSERT_EQ(picture.width(), 60);
    int inCap = 0, beyond = 0;
    for (int py = 0; py < picture.height(); ++py)
      for (int px = 0; px < picture.width(); ++px) {
        QColor c = picture.pixelColor(px, py);
        bool icon = c.alpha() > 0 && c.blue() > 150 && c.blue() > c.red() + 60;
        (px < 22 ? inCap : beyond) += icon;
      }
    EXPECT_GT(inCap, 20);
    EXPECT_EQ(beyond, 0) << "the icon reaches into the stretched part";
  }
}

// Photos left in the queue by an earlier run: the resume alert, the badge, and resuming only once
// signed in.
TEST_F(RootScreen, UnfinishedUploadsAreOfferedOnceAndResumeAfterSigningIn) {
  startServer();
  {
    auto parser = std::make_shared<KLXmlParser>();
    parser->start();
    auto session = std::make_shared<KLMivlakSession>(server_->address(), parser, settings_);
    KLUploadQueue earlier(session, parser);
    int queued = 0;
    for (int i = 0; i < 3; ++i)
      earlier.scheduleImage(
          klt::solidPicture(64, 48, uint8_t(40 * i)), {{"description", "Left over " + std::to_string(i)}},
          nullptr,
          KLUploadQueue::ScheduleCallback(this, "onScheduled",
                                          [&](KLUploadQueue&, const base::ErrorOr<std::string>& r) {
                                            EXPECT_TRUE(r);
                                            ++queued;
                                          }));
    ASSERT_TRUE(klt::waitFor([&] { return queued == 3; }));
  }

  launch();
  ASSERT_TRUE(klt::waitFor([&] { return root().uploadQueue().isLoaded(); }));
  ASSERT_EQ(ui::AlertView::alerts().size(), 1);
  EXPECT_EQ(alertTitle(), text("ResumeUploads"));
  ui::TabBarItem* uploadTab = root().tabBar().itemWithTag(KLRootViewController::UploadTab);
  EXPECT_EQ(uploadTab->badgeValue(), QString::fromUtf8("\u2716"));  // the queue starts paused
  screenshot("root-resume-uploads");
  ui::AlertView::alerts().front()->clickButton(0);  // Cancel: the queue stays as it is
  ASSERT_TRUE(klt::waitFor([] { return ui::AlertView::alerts().isEmpty(); }));
  EXPECT_TRUE(root().uploadQueue().isPaused());
  EXPECT_EQ(root().uploadQueue().numberOfUploadsNotCompleted(), 3u);

  // The next launch asks again; Resume waits for a signed-in account.
  delegate_.reset();
  window_.reset();
  launch();
  ASSERT_TRUE(klt::waitFor([&] { return ui::AlertView::alerts().size() == 1; }));
  ui::AlertView::alerts().front()->clickButton(1);
  ASSERT_TRUE(loginUp());
  submit("demo@example.com", "wrong-password");
  ASSERT_TRUE(
      klt::waitFor([&] { return root().loginController() && loginError(root()) == text("LoginError"); }));
  EXPECT_TRUE(root().uploadQueue().isPaused());
  submit("demo@example.com", "demo1234");
  ASSERT_TRUE(klt::waitFor([&] { return root().uploadQueue().numberOfUploadsNotCompleted() == 0; },
                           std::chrono::seconds(30)));
  EXPECT_FALSE(root().uploadQueue().isPaused());
  EXPECT_EQ(root().tabBar().itemWithTag(KLRootViewController::UploadTab)->badgeValue(), QString());
  screenshot("root-uploads-resumed");
}

}  // namespace
