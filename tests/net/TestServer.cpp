#include "tests/net/TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace nett {

void Gate::allowPasses(int count) {
  {
    std::lock_guard lock(mutex_);
    passes_ = count;
  }
  changed_.notify_all();
}

void Gate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  changed_.notify_all();
}

bool Gate::waitForPass(int index, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return open_ || passes_ > index; });
}

TestServer::TestServer(const PemIdentity& identity, const std::string& directory) {
  const std::string certPath = directory + "/server-cert.pem";
  const std::string keyPath = directory + "/server-key.pem";
  writeTextFile(certPath, identity.certificatePem);
  writeTextFile(keyPath, identity.privateKeyPem);
  server_ = std::make_unique<httplib::SSLServer>(certPath.c_str(), keyPath.c_str());
  if (!server_->is_valid()) throw std::runtime_error("the test server cannot use its certificate");
  // One request per connection: a kept-alive connection would hold stop() for the keep-alive time.
  server_->set_keep_alive_max_count(1);
  // The server's default 5 s to read a request includes the TLS handshake: on a loaded machine with the
  // sanitizers, a client's handshake took longer, and the server hung up on it mid-handshake.
  server_->set_read_timeout(30, 0);
  server_->set_write_timeout(30, 0);
}

TestServer::~TestServer() {
  gate_.open();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void TestServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test server cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing before the server runs: make sure it does before anyone can call it.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > limit) throw std::runtime_error("the test server does not start");
    std::this_thread::yield();
  }
}

std::string TestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

int unusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot find a free port");
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace nett
