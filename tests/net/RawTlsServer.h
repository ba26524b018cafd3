#pragma once

// A TLS server for one connection on 127.0.0.1 that answers with fixed bytes and keeps the request
// exactly as it came off the wire: for what a full HTTP server would hide or refuse to send.

#include <openssl/ssl.h>

#include <mutex>
#include <string>
#include <thread>

#include "tests/net/TestPki.h"

namespace nett {

class RawTlsServer {
 public:
  RawTlsServer(const PemIdentity& identity, std::string response);
  ~RawTlsServer();
  RawTlsServer(const RawTlsServer&) = delete;
  RawTlsServer& operator=(const RawTlsServer&) = delete;

  std::string url(const std::string& path) const;
  // The request received so far: head and as much of the body as Content-Length announced.
  std::string request() const;

 private:
  void serveOne();

  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::string response_;
  mutable std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

}  // namespace nett
