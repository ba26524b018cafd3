#pragma once

// A server program run as a child process for tests: started with its arguments, ready once it
// prints "listening on https://127.0.0.1:PORT" on its standard output. Its standard error goes to a
// file, which the error message quotes when it does not start.

#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

namespace klt {

class ListeningProcess {
 public:
  // arguments[0] is the program's path. Throws std::runtime_error when it does not say it listens.
  ListeningProcess(std::vector<std::string> arguments, const std::string& stderrPath);
  ~ListeningProcess();  // kills a process still running
  ListeningProcess(const ListeningProcess&) = delete;
  ListeningProcess& operator=(const ListeningProcess&) = delete;

  int port() const { return port_; }
  // Sends signal and waits for the process; its exit status (-1 when it did not exit normally or
  // had already been stopped).
  int stop(int signal = SIGTERM);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

std::string readTextFile(const std::string& path);

}  // namespace klt
