#pragma once

// klmobile-devserver as a child process for the integration tests: on a free port of 127.0.0.1,
// with a temporary data folder whose ca.pem the client trusts through $KLMOBILE_CA_BUNDLE. The
// destructor stops it.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ListeningProcess.h"

namespace klt {

class DevServer {
 public:
  // Starts the server with --seed demo --seed test and the extra arguments; throws when it does not
  // say that it listens.
  explicit DevServer(std::string dataDir, const std::vector<std::string>& extraArguments = {});
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  int port() const { return process_->port(); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
  std::string caFile() const { return dataDir_ + "/ca.pem"; }
  std::string adminToken() const;
  const std::string& dataDir() const { return dataDir_; }
  void stop();

 private:
  std::string dataDir_;
  std::unique_ptr<ListeningProcess> process_;
};

// A port of 127.0.0.1 held while the object lives, so that no other program takes it. Not
// listening, it refuses connections; listening, it lets clients connect and never answers them.
class IdlePort {
 public:
  explicit IdlePort(bool listening = false);
  ~IdlePort();
  IdlePort(const IdlePort&) = delete;
  IdlePort& operator=(const IdlePort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace klt
