#pragma once

// What the callers of HttpClient and its network thread share. Internal to Platform/net.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "Platform/net/internal/ExchangeState.h"

namespace net {

struct NetworkQueue {
  std::mutex mutex;
  std::condition_variable idleChanged;
  // Guarded by mutex.
  std::deque<std::shared_ptr<ExchangeState>> submissions;  // started, not yet taken up by the thread
  bool stopping = false;
  bool threadIdle = true;  // the thread holds no transfer
};

}  // namespace net
