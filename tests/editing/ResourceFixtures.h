#pragma once
// A resource folder of the test's own for the preset and frame readers: files written into a temporary
// folder that $KLMOBILE_RESOURCES points at while the fixture lives, and the messages the editing
// engine logs meanwhile.
#include <string>
#include <vector>

#include "Classes/editing/KLEditingLog.h"
#include "Classes/imaging/KLBitmapContext.h"
#include "Platform/base/Files.h"
#include "Platform/base/Localized.h"
#include "Platform/gfx/Codecs.h"
#include "tests/support/TestSupport.h"

namespace kle {

class ScopedResources {
 public:
  ScopedResources() : env_("KLMOBILE_RESOURCES", dir_.path().c_str()) {
    base::reloadLocalizedStrings();
    previousSink_ = KLSetEditingLogSink([this](const std::string& message) { logged.push_back(message); });
  }
  ~ScopedResources() {
    KLSetEditingLogSink(previousSink_);
    base::reloadLocalizedStrings();
  }

  void write(const std::string& name, const std::string& text) const {
    base::files::writeAtomically(dir_.file(name), text);
  }
  void writePng(const std::string& name, const KLBitmapContext& picture) const {
    auto bytes = gfx::encodePng(*picture.copyImage());
    if (bytes) base::files::writeAtomically(dir_.file(name), *bytes);
  }
  std::string path(const std::string& name) const { return dir_.file(name); }
  bool loggedSomething(const std::string& part) const {
    for (const std::string& message : logged)
      if (message.find(part) != std::string::npos) return true;
    return false;
  }

  std::vector<std::string> logged;

 private:
  klt::TempDir dir_;
  klt::ScopedEnv env_;
  KLEditingLogSink previousSink_;
};

}  // namespace kle
