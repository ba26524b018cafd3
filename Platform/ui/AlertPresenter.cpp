#include "Platform/ui/AlertPresenter.h"

#include "Platform/base/Assert.h"
#include "Platform/base/RunLoop.h"

namespace ui {

namespace {
AlertPresenter*& installed() {
  static AlertPresenter* presenter = nullptr;
  return presenter;
}
}  // namespace

AlertPresenter* alertPresenter() { return installed(); }

ScopedAlertPresenter::ScopedAlertPresenter(AlertPresenter& presenter) : previous_(installed()) {
  KL_ASSERT(base::RunLoop::isMainThread());
  installed() = &presenter;
}

ScopedAlertPresenter::~ScopedAlertPresenter() { installed() = previous_; }

}  // namespace ui
