#pragma once

// The app in an offscreen window against a local service: settings of its own, the local service's
// certificate trusted, the root controller as the app delegate builds it.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "Classes/core/KLSettings.h"
#include "Classes/core/app/KLMobileAppDelegate.h"
#include "Classes/screens/browse/KLScreenTypes.h"
#include "Platform/base/Preferences.h"
#include "Platform/ui/Animation.h"
#include "tests/integration/DevServer.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/QtTestSupport.h"

namespace klt {

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() : preferences_(dir_.file("Preferences.plist")), settings_(preferences_) { qtApp(); }
  ~ScreenTest() override {
    delegate_.reset();
    window_.reset();
  }

  // Starts the local service and points the apiServer setting at it.
  void startServer() {
    server_.emplace(dir_.file("server-data"));
    caBundle_.emplace("KLMOBILE_CA_BUNDLE", server_->caFile().c_str());
    settings_.setApiServer(server_->address());
  }

  // Launches the app: the window shows the root screen.
  KLRootViewController& launch() {
    window_ = std::make_unique<ui::Window>();
    delegate_ = std::make_unique<KLMobileAppDelegate>(*window_, settings_);
    delegate_->applicationDidFinishLaunching();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_->quickWindow()));
    return delegate_->rootController();
  }
  KLRootViewController& root() { return delegate_->rootController(); }
  ui::Window& window() { return *window_; }

  // Waits until no animation and no transition runs (a screen has settled).
  bool settled() {
    return waitFor([] { return ui::Animation::running().isEmpty(); });
  }
  void screenshot(const std::string& name) {
    EXPECT_TRUE(settled()) << name
                           << ": still running: " << ui::Animation::running().join(", ").toStdString();
    saveScreenshot(*window_, name);
  }

  TempDir dir_;
  base::Preferences preferences_;
  KLSettings settings_;
  std::optional<DevServer> server_;
  std::optional<ScopedEnv> caBundle_;
  ScopedEnv noProxy_{"NO_PROXY", "127.0.0.1,localhost"};
  std::unique_ptr<ui::Window> window_;
  std::unique_ptr<KLMobileAppDelegate> delegate_;
};

}  // namespace klt
