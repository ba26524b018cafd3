#include "Classes/core/app/KLMobileAppDelegate.h"

#include "Classes/core/KLSettings.h"
#include "Classes/screens/browse/KLScreenTypes.h"

KLMobileAppDelegate::KLMobileAppDelegate(ui::Window& window, KLSettings& settings)
    : window_(window), settings_(settings) {
  // A settings change must not hold the window while the file is written (the quality slider
  // changes at every move).
  settings_.store().writeInBackground();
  klRegisterScreenTypes();
  rootController_ = std::make_unique<KLRootViewController>(settings);
}

KLMobileAppDelegate::~KLMobileAppDelegate() {
  window_.setRootViewController(nullptr);
  rootController_.reset();
  settings_.store().flush();
}

void KLMobileAppDelegate::applicationDidFinishLaunching() {
  window_.setRootViewController(rootController_.get());
  window_.show();
}
