#pragma once

// The body of the network thread: one libcurl multi handle driving every transfer. It takes new
// exchanges from the NetworkQueue, drops cancelled ones, posts the outcome of finished ones and
// fails those whose idle timeout ran out, then waits in curl_multi_poll until a socket is ready, a
// timeout is due or wake() is called. Internal to Platform/net.

#include <curl/curl.h>

#include <memory>
#include <unordered_map>

#include "Platform/net/internal/NetworkQueue.h"
#include "Platform/net/internal/Transfer.h"

namespace net {

class NetworkLoop {
 public:
  explicit NetworkLoop(NetworkQueue& queue);
  ~NetworkLoop();
  NetworkLoop(const NetworkLoop&) = delete;
  NetworkLoop& operator=(const NetworkLoop&) = delete;

  // Runs until the queue says stopping; exchanges left then fail as shut down. Network thread.
  void run();
  // Interrupts the wait. Any thread, while the loop object exists.
  void wake();

 private:
  void takeSubmissions(std::deque<std::shared_ptr<ExchangeState>> submissions);
  void dropCancelled();
  void collectCompleted();
  void expireIdle();
  void remove(CURL* easy);
  void publishIdle();
  int pollTimeoutMs() const;
  void abandonAll();

  NetworkQueue& queue_;
  CURLM* multi_;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
};

}  // namespace net
