#include "Platform/ui/RunLoopHost.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QMetaObject>
#include <cerrno>
#include <cstdint>

#include "Platform/base/Assert.h"
#include "Platform/base/RunLoop.h"

namespace ui {

RunLoopHost::RunLoopHost(std::chrono::microseconds budget) : budget_(budget) {
  KL_ASSERT(base::RunLoop::isMainThread());
  eventFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  KL_ASSERT(eventFd_ >= 0);
  notifier_ = std::make_unique<QSocketNotifier>(eventFd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &RunLoopHost::onWakeUp);
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &RunLoopHost::drainNow);
  const int fd = eventFd_;
  base::RunLoop::main().setHosted(true);
  base::RunLoop::main().setWakeUpHook([fd] {
    uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can go wrong with an eventfd write.
    [[maybe_unused]] ssize_t written = ::write(fd, &one, sizeof one);
  });
  // Work posted before the host existed.
  QMetaObject::invokeMethod(this, &RunLoopHost::drainNow, Qt::QueuedConnection);
}

RunLoopHost::~RunLoopHost() {
  base::RunLoop::main().setWakeUpHook(nullptr);
  base::RunLoop::main().setHosted(false);
  notifier_.reset();
  ::close(eventFd_);
}

void RunLoopHost::onWakeUp() {
  uint64_t count = 0;
  while (::read(eventFd_, &count, sizeof count) < 0 && errno == EINTR) {
  }
  drainNow();
}

void RunLoopHost::drainNow() {
  continuePosted_ = false;
  ++drainCount_;
  bool more = base::RunLoop::main().drain(budget_);
  if (more && !continuePosted_) {
    // Let Qt paint and take input, then go on with the rest.
    continuePosted_ = true;
    QMetaObject::invokeMethod(this, &RunLoopHost::drainNow, Qt::QueuedConnection);
  }
  scheduleNextTimer();
}

void RunLoopHost::scheduleNextTimer() {
  std::optional<base::RunLoop::Clock::time_point> next = base::RunLoop::main().nextFireDate();
  if (!next) {
    timer_.stop();
    return;
  }
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - base::RunLoop::Clock::now());
  timer_.start(std::max<int>(0, static_cast<int>(wait.count())));
}

}  // namespace ui
