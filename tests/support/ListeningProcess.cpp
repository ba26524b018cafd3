#include "tests/support/ListeningProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace klt {

ListeningProcess::ListeningProcess(std::vector<std::string> arguments, const std::string& stderrPath) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (err >= 0) ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The first line says where it listens; the read returns as soon as it is written.
  std::string output;
  while (output.find('\n') == std::string::npos) {
    pollfd ready{out[0], POLLIN, 0};
    if (::poll(&ready, 1, 60000) <= 0) break;
    char buffer[256];
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  const std::string prefix = "listening on https://127.0.0.1:";
  if (output.rfind(prefix, 0) != 0) {
    stop(SIGKILL);
    throw std::runtime_error(arguments[0] + " did not start: \"" + output + "\" " + readTextFile(stderrPath));
  }
  port_ = std::stoi(output.substr(prefix.size()));
}

ListeningProcess::~ListeningProcess() { stop(SIGKILL); }

int ListeningProcess::stop(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace klt
