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
  std::filesystem::create_directories(dataDir_);
  process_ = std::make_unique<ListeningProcess>(std::move(arguments), dataDir_ + "/server-stderr.txt");
}

DevServer::~DevServer() { stop(); }

void DevServer::stop() {
  if (process_) process_->stop(SIGTERM);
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

}  // namespace klt
