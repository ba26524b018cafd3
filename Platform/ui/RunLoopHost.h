#pragma once

// Runs the application's main run loop (base::RunLoop::main()) inside Qt's event loop: posted tasks
// wake Qt through an eventfd watched by a socket notifier, and one precise single-shot timer stands
// for the loop's next timer. Each drain has a time budget so that a backlog never starves painting
// and input; what is left is drained on the next turn of Qt's loop.
//
// Quitting: the application quits through QCoreApplication::quit() (ui::Application::quit());
// base::RunLoop::quit() ends only a command-line run(), never the window.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <memory>

namespace ui {

class RunLoopHost : public QObject {
  Q_OBJECT
 public:
  // Installs itself as the run loop's wake-up hook; one host at a time, on the main thread.
  explicit RunLoopHost(std::chrono::microseconds budget = std::chrono::milliseconds(8));
  ~RunLoopHost() override;

  // Drains now (with the budget) and re-arms the timer.
  void drainNow();
  int drainCount() const { return drainCount_; }

 private:
  void onWakeUp();
  void scheduleNextTimer();

  int eventFd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer timer_;
  std::chrono::microseconds budget_;
  int drainCount_ = 0;
  bool continuePosted_ = false;
};

}  // namespace ui
