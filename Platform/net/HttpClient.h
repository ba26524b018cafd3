#pragma once

// HttpClient runs HTTP(S) exchanges on one network thread for the whole process (libcurl's multi
// interface), started by the first exchange and stopped at exit or by shutdown(). Every event is
// delivered on the main run loop (see Exchange.h).
//
// TLS is always verified, peer and host name, against the system's certificates plus those of the
// PEM file named by $KLMOBILE_CA_BUNDLE (read when each exchange starts). There is no way to turn
// verification off. No cookie, cache, HSTS or alt-svc state is kept between exchanges; only open
// connections are reused. Proxies named by the usual environment variables (https_proxy, no_proxy)
// apply, as libcurl reads them.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Platform/net/Exchange.h"

namespace net {

class NetworkLoop;
struct NetworkQueue;

class HttpClient {
 public:
  static HttpClient& shared();

  // Starts an exchange; returns at once. Main thread. A request that cannot be sent (bad URL
  // scheme, a header with a line break, a body on a GET) fails through the delegate like any other.
  std::unique_ptr<Exchange> start(HttpRequest request, ExchangeDelegate& delegate);

  // Exchanges started and not yet ended (finished, failed or cancelled), for an activity indicator.
  int runningCount() const { return runningCount_; }
  using RunningCountObserver = std::function<void(int count)>;
  // The observer is called on the main thread after each change of the count. Returns an id for
  // removeRunningCountObserver.
  int addRunningCountObserver(RunningCountObserver observer);
  void removeRunningCountObserver(int id);

  // Stops the network thread; main thread (it also runs at exit). Exchanges still running fail with
  // TransportErrorKind::ShutDown (when the main loop runs again). The next start() starts the
  // thread again.
  void shutdown();

  // Blocks the calling thread until the network thread holds no exchange and none waits to be
  // taken up, so that every event of the exchanges that ended is on the main loop. False after
  // timeout.
  bool waitUntilIdle(std::chrono::milliseconds timeout);

  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

 private:
  friend class Exchange;
  friend struct Delivery;
  HttpClient();
  ~HttpClient();

  void startNetworkThread();
  // Main thread: the exchange has ended (its last event is about to be delivered, or it was
  // cancelled): counts it out.
  void exchangeEnded(ExchangeState& state);
  void changeRunningCount(int delta);
  void wakeNetworkThread();

  std::unique_ptr<NetworkQueue> queue_;
  std::unique_ptr<NetworkLoop> loop_;  // exists while the network thread runs
  std::thread thread_;
  std::atomic<int> runningCount_{0};
  int nextObserverId_ = 1;
  std::vector<std::pair<int, RunningCountObserver>> observers_;
};

}  // namespace net
