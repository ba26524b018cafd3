#pragma once

// The HTTPS front: cpp-httplib's SSLServer with the service's TLS identity, every request handed to the
// router, every failure the library detects itself (unreadable request, body too large) answered with
// the error envelope too, every request written to the request log, and the faults of --latency and
// the rate flags injected.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "tools/devserver/Certificates.h"
#include "tools/devserver/Faults.h"
#include "tools/devserver/RequestLog.h"
#include "tools/devserver/Router.h"

namespace httplib {
class SSLServer;
}

namespace devserver {

class HttpsServer {
 public:
  // Router, log and faults must outlive the server.
  HttpsServer(const ServerIdentity& identity, const Router& router, RequestLog& log, Faults& faults);
  ~HttpsServer();

  // The port bound (port 0 picks a free one); -1 when the address cannot be bound (errno then says
  // why when the system said: EADDRINUSE for a port another program listens on).
  int bind(const std::string& host, int port);
  // Serves until stop(); returns false when serving failed.
  bool run();
  // Any thread: stops accepting connections. run() returns once every connection has closed, which for
  // an idle keep-alive connection takes up to the keep-alive timeout.
  void stop();
  // Waits until no request is being handled (or the timeout passed); true when none is.
  bool waitUntilIdle(std::chrono::milliseconds timeout);

 private:
  void install();
  void beginHandling();
  void endHandling();

  std::unique_ptr<httplib::SSLServer> server_;
  const Router& router_;
  RequestLog& log_;
  Faults& faults_;
  std::mutex handlingMutex_;
  std::condition_variable idle_;
  int handling_ = 0;
};

}  // namespace devserver
