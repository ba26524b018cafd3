#pragma once

// Who shows alerts to the user. By default the window does (each alert's description in the window's
// alert layer, one at a time); a presenter installed here takes its place, so that a controller that
// asks the user something is tested without a window: the presenter sees each alert when it comes to
// the front of the queue and answers it with AlertView::clickButton, now or later.

namespace ui {

class AlertView;

class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;
  virtual void present(AlertView& alert) = 0;
};

// The presenter in use (nullptr: the window). Main thread.
AlertPresenter* alertPresenter();

// Installs a presenter for its own life and puts the previous one back after it.
class ScopedAlertPresenter {
 public:
  explicit ScopedAlertPresenter(AlertPresenter& presenter);
  ~ScopedAlertPresenter();
  ScopedAlertPresenter(const ScopedAlertPresenter&) = delete;
  ScopedAlertPresenter& operator=(const ScopedAlertPresenter&) = delete;

 private:
  AlertPresenter* previous_;
};

}  // namespace ui
