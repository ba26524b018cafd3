#include "tests/integration/DevServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace klt {

DevServer::DevServer(std::string dataDir, const std::vector<std::string>& extraArguments)
    : dataDir_(std::move(dataDir)) {
  std::vector<std::string> arguments = {KLMOBILE_DEVSERVER, "--port", "0",    "--host", "127.0.0.1", "--data",
                                        dataDir_,           "--seed", "demo", "--seed", "test"};
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::filesystem::create_directories(dataDir_);
  std::string logPath = dataDir_ + "/server-stderr.txt";

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) ::dup2(log, 2);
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
    stop();
    throw std::runtime_error("the devserver did not start: " + output + readTextFile(logPath));
  }
  port_ = std::stoi(output.substr(prefix.size()));
}

DevServer::~DevServer() { stop(); }

void DevServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::string DevServer::adminToken() const {
  std::string token = readTextFile(dataDir_ + "/admin-token");
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  return token;
}

IdlePort::IdlePort(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot bind a port");
  if (listening && ::listen(fd_, 16) != 0) throw std::runtime_error("cannot listen");
  port_ = ntohs(address.sin_port);
}

IdlePort::~IdlePort() {
  if (fd_ >= 0) ::close(fd_);
}

std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace klt
