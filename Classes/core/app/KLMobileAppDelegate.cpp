#include "Classes/core/app/KLMobileAppDelegate.h"

#include "Classes/screens/browse/KLScreenTypes.h"

KLMobileAppDelegate::KLMobileAppDelegate(ui::Window& window, KLSettings& settings) : window_(window) {
  klRegisterScreenTypes();
  rootController_ = std::make_unique<KLRootViewController>(settings);
}

KLMobileAppDelegate::~KLMobileAppDelegate() { window_.setRootViewController(nullptr); }

void KLMobileAppDelegate::applicationDidFinishLaunching() {
  window_.setRootViewController(rootController_.get());
  window_.show();
}
