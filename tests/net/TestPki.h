#pragma once

// Certificates made on the spot for the tests' HTTPS servers: a certificate authority and server
// certificates it signs (EC P-256 keys, SHA-256 signatures).

#include <memory>
#include <string>
#include <vector>

namespace nett {

struct PemIdentity {
  std::string certificatePem;
  std::string privateKeyPem;
};

class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(const std::string& commonName);
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  std::string certificatePem() const;
  // A server certificate signed by this authority for the subject alternative names given in
  // OpenSSL's form ("DNS:localhost", "IP:127.0.0.1").
  PemIdentity issueServerCertificate(const std::vector<std::string>& altNames);

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  long nextSerial_ = 2;
};

void writeTextFile(const std::string& path, const std::string& text);

}  // namespace nett
