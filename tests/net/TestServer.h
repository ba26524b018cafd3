#pragma once

// A real HTTPS server for the tests, on 127.0.0.1 and a free port, serving from its own thread.
// Register handlers on http() before start(); the destructor opens the gate (so that no handler
// stays blocked) and stops the server.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tests/net/TestPki.h"

namespace nett {

// Lets server handlers wait for the test: waitForPass(i) returns once allowPasses() raised the
// number of passes above i, or the gate was opened for good; false after limit.
class Gate {
 public:
  void allowPasses(int count);
  void open();
  bool waitForPass(int index, std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool waitOpen(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return waitForPass(1 << 30, limit);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int passes_ = 0;
  bool open_ = false;
};

class TestServer {
 public:
  // The server presents identity; its files go to directory.
  TestServer(const PemIdentity& identity, const std::string& directory);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  httplib::SSLServer& http() { return *server_; }
  Gate& gate() { return gate_; }
  void start();
  int port() const { return port_; }
  std::string url(const std::string& path) const;

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  Gate gate_;
  std::thread thread_;
  int port_ = 0;
};

// A port on 127.0.0.1 on which nothing listens (bound once by the system's choice, then released).
int unusedPort();

}  // namespace nett
