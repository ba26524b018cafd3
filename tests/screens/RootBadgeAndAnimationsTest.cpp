// The root screen's upload badge (on the tab and on the application icon), the upload tab without
// remembered credentials, and the names of the animations that slide the sign-in screen and change
// the settings panel (callers and interface files know them by these names).
#include <gtest/gtest.h>

#include <QSet>
#include <set>
#include <string>
#include <vector>

#include "Classes/core/app/KLRootViewController.h"
#include "Classes/screens/browse/KLSettingsViewController.h"
#include "Classes/service/KLMivlakSession.h"
#include "Classes/upload/KLUploadQueue.h"
#include "Platform/base/Localized.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/LauncherBadge.h"
#include "tests/screens/ScreenFixture.h"
#include "tests/upload/UploadPictures.h"

namespace {

class RootBadgeScreen : public klt::ScreenTest {
 protected:
  // The local service answering every request after `latencyMs`.
  void startSlowServer(int latencyMs) {
    server_.emplace(dir_.file("server-data"),
                    std::vector<std::string>{"--latency", std::to_string(latencyMs)});
    caBundle_.emplace("KLMOBILE_CA_BUNDLE", server_->caFile().c_str());
    settings_.setApiServer(server_->address());
  }
  // Three photos left in the queue by an earlier run.
  void leaveThreeUploads() {
    auto parser = std::make_shared<KLXmlParser>();
    parser->start();
    auto session = std::make_shared<KLMivlakSession>(server_->address(), parser, settings_);
    KLUploadQueue earlier(session, parser);
    int queued = 0;
    for (int i = 0; i < 3; ++i)
      earlier.scheduleImage(
          klt::solidPicture(64, 48, uint8_t(40 * i)), {{"description", "Left over"}}, nullptr,
          KLUploadQueue::ScheduleCallback(
              this, "onScheduled", [&](KLUploadQueue&, const base::ErrorOr<std::string>&) { ++queued; }));
    ASSERT_TRUE(klt::waitFor([&] { return queued == 3; }));
  }
  QString uploadBadge() { return root().tabBar().itemWithTag(KLRootViewController::UploadTab)->badgeValue(); }
  // Waits until `done`, noting the name of every animation seen running meanwhile.
  bool watchAnimations(const std::function<bool()>& done) {
    return klt::waitFor([&] {
      for (const QString& name : ui::Animation::running()) seen_.insert(name.toStdString());
      return done();
    });
  }
  std::set<std::string> seen_;
};

TEST_F(RootBadgeScreen, TabAndIconShowTheUnfinishedUploads) {
  startSlowServer(400);
  leaveThreeUploads();
  launch();
  ASSERT_TRUE(klt::waitFor([&] { return root().uploadQueue().isLoaded(); }));
  // Paused at start: the tab shows the cross, the icon still the number.
  EXPECT_EQ(uploadBadge(), QString::fromUtf8("\u2716"));
  EXPECT_EQ(ui::LauncherBadge::shared().count(), 3u);

  ASSERT_TRUE(klt::waitFor([] { return ui::AlertView::alerts().size() == 1; }));
  ui::AlertView::alerts().front()->clickButton(1);  // Resume
  ASSERT_TRUE(klt::waitFor([&] { return root().loginController() != nullptr; }));
  root().loginViewControllerDidFinish(*root().loginController(), "demo@example.com", "demo1234",
                                      server_->address(), false);
  // While the slow service takes them one by one, both show the number still to go.
  std::set<size_t> shown;
  std::set<std::string> wrong;  // "n: tab badge, icon badge" whenever either differs from n
  ASSERT_TRUE(klt::waitFor(
      [&] {
        const KLUploadQueue& queue = root().uploadQueue();
        const size_t n = queue.numberOfUploadsNotCompleted();
        if (n > 0 && !queue.isPaused()) {
          shown.insert(n);
          if (uploadBadge() != QString::number(n) || ui::LauncherBadge::shared().count() != n)
            wrong.insert(std::to_string(n) + ": " + uploadBadge().toStdString() + ", " +
                         std::to_string(ui::LauncherBadge::shared().count()));
        }
        return n == 0;
      },
      std::chrono::seconds(30)));
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(wrong, std::set<std::string>());
  EXPECT_EQ(uploadBadge(), QString());
  EXPECT_EQ(ui::LauncherBadge::shared().count(), 0u);
}

TEST_F(RootBadgeScreen, TheUploadTabWithoutRememberedCredentialsAsksToSignInFirst) {
  startServer();
  launch();
  ASSERT_FALSE(root().session()->hasRememberedCredentials());
  root().tabBar().userSelected(KLRootViewController::UploadTab);
  ASSERT_TRUE(
      watchAnimations([&] { return root().loginController() && ui::Animation::running().isEmpty(); }));
  EXPECT_EQ(root().workflow(), nullptr);
  EXPECT_TRUE(seen_.count("ShowLogin")) << ::testing::PrintToString(seen_);

  // Signing in slides the screen out and builds the upload tab's workflow.
  root().loginViewControllerDidFinish(*root().loginController(), "demo@example.com", "demo1234",
                                      server_->address(), false);
  seen_.clear();
  ASSERT_TRUE(watchAnimations([&] { return root().workflow() && ui::Animation::running().isEmpty(); }));
  EXPECT_TRUE(root().session()->hasRememberedCredentials());
  EXPECT_EQ(root().selectedTab(), KLRootViewController::UploadTab);
  EXPECT_EQ(root().loginController(), nullptr);
  EXPECT_TRUE(seen_.count("HideLogin")) << ::testing::PrintToString(seen_);
}

TEST_F(RootBadgeScreen, SigningOutInTheSettingsChangesTheViews) {
  startServer();
  launch();
  root().session()->rememberUsername("demo@example.com", "demo1234");
  root().tabBar().userSelected(KLRootViewController::SettingsTab);
  auto* settingsScreen =
      qobject_cast<KLSettingsViewController*>(root().workflow()->navigationController()->topViewController());
  ASSERT_NE(settingsScreen, nullptr);
  klt::tap(window(), klt::findItem(window().quickWindow()->contentItem(), "signInButton"));
  ASSERT_EQ(ui::AlertView::alerts().size(), 1);
  ui::AlertView::alerts().front()->clickButton(1);  // Sign out
  const QString signedOut = QString::fromStdString(base::localized("NotSignedIn"));
  ASSERT_TRUE(watchAnimations(
      [&] { return settingsScreen->accountText() == signedOut && ui::Animation::running().isEmpty(); }));
  EXPECT_TRUE(seen_.count("ChangeViews")) << ::testing::PrintToString(seen_);
}

}  // namespace
