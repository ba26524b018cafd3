#pragma once

// The application delegate: it holds the window and the root controller, and puts the root screen
// in the window when the application has finished launching.

#include <memory>

#include "Classes/core/app/KLRootViewController.h"
#include "Platform/ui/Window.h"

class KLMobileAppDelegate {
 public:
  KLMobileAppDelegate(ui::Window& window, KLSettings& settings);
  ~KLMobileAppDelegate();

  void applicationDidFinishLaunching();
  // Nothing to do: the root controller follows the will-terminate notification itself.
  void applicationWillTerminate() {}

  ui::Window& window() const { return window_; }
  KLRootViewController& rootController() const { return *rootController_; }

 private:
  ui::Window& window_;
  KLSettings& settings_;
  std::unique_ptr<KLRootViewController> rootController_;
};
