/*
 * A one-shot TLS server on a loopback port. The constructor loads the PEM identity into an OpenSSL
 * context, listens on a port the kernel picks and starts a thread that accepts one connection.
 * That thread reads the request head plus as many body bytes as its Content-Length announces. It
 * stores what it read under the mutex so request() can copy it from the test thread, writes the
 * canned response unchanged and closes. The destructor shuts the listener down so that an accept
 * still waiting for a client returns, then joins the thread.
 */
#include "tests/net/RawTlsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace nett {

namespace {

// The Content-Length announced in head, or 0.
size_t announcedLength(const std::string& head) {
  size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    // The search starts after the first CRLF, so the request line is never matched. strncasecmp
    // matches the name in any case, and stoul skips the spaces after the colon.
    if (::strncasecmp(head.c_str() + at, "Content-Length:", 15) == 0) return std::stoul(head.substr(at + 15));
  }
  return 0;
}

}  // namespace

RawTlsServer::RawTlsServer(const PemIdentity& identity, std::string response)
    : response_(std::move(response)) {
  context_ = SSL_CTX_new(TLS_server_method());
  BIO* certificate =
      BIO_new_mem_buf(identity.certificatePem.data(), static_cast<int>(identity.certificatePem.size()));
  BIO* key = BIO_new_mem_buf(identity.privateKeyPem.data(), static_cast<int>(identity.privateKeyPem.size()));
  X509* x509 = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
  EVP_PKEY* privateKey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
  const bool loaded = x509 && privateKey && SSL_CTX_use_certificate(context_, x509) == 1 &&
                      SSL_CTX_use_PrivateKey(context_, privateKey) == 1;
  X509_free(x509);
  EVP_PKEY_free(privateKey);
  BIO_free(certificate);
  BIO_free(key);
  if (!loaded) throw std::runtime_error("the raw server cannot use its certificate");

  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0, so the kernel chooses a free one; getsockname reads it back below.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 1) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("the raw server cannot listen");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serveOne(); });
}

RawTlsServer::~RawTlsServer() {
  ::shutdown(listener_, SHUT_RDWR);  // ends a waiting accept()
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(context_);
}

std::string RawTlsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string RawTlsServer::request() const {
  std::lock_guard lock(mutex_);
  return request_;
}

void RawTlsServer::serveOne() {
  int connection = ::accept(listener_, nullptr, nullptr);
  if (connection < 0) return;
  SSL* ssl = SSL_new(context_);
  SSL_set_fd(ssl, connection);
  if (SSL_accept(ssl) == 1) {
    std::string received;
    char buffer[16384];
    size_t headEnd = std::string::npos;
    for (;;) {
      if (headEnd == std::string::npos) headEnd = received.find("\r\n\r\n");
      // The head is passed with its last CRLF so the final header line is still found. A request
      // without Content-Length ends at the blank line.
      if (headEnd != std::string::npos &&
          received.size() >= headEnd + 4 + announcedLength(received.substr(0, headEnd + 2)))
        break;
      int n = SSL_read(ssl, buffer, sizeof buffer);
      // On close or error the loop stops, and the canned response is still written.
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
      std::lock_guard lock(mutex_);
      // Updated after every read, so request() also shows a request that stopped partway.
      request_ = received;
    }
    SSL_write(ssl, response_.data(), static_cast<int>(response_.size()));
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  ::close(connection);
}

}  // namespace nett
