#pragma once

// The service's TLS identity: a CA of its own and a server certificate it signed for localhost and
// 127.0.0.1. Both are made at first start and kept in the data folder:
//   ca.pem         the CA certificate (what clients trust, e.g. through KLMOBILE_CA_BUNDLE)
//   ca-key.pem     the CA's private key (mode 0600)
//   server.pem     the server certificate
//   server-key.pem the server's private key (mode 0600)
// Later starts reuse them. A server certificate that is missing, damaged, expiring within a day, or not
// signed by the CA is made anew from the same CA, so clients keep trusting ca.pem.

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "Platform/base/UniqueCPtr.h"

namespace devserver {

using X509Ptr = base::UniqueCPtr<X509, X509_free>;
using EvpPkeyPtr = base::UniqueCPtr<EVP_PKEY, EVP_PKEY_free>;

struct ServerIdentity {
  X509Ptr certificate;
  EvpPkeyPtr key;
};

// Loads or makes the identity in dataDir; throws std::runtime_error with a sentence on failure.
ServerIdentity loadOrCreateIdentity(const std::string& dataDir);

// Puts the identity into a server context (TLS 1.2 or later). False when OpenSSL refuses it.
bool configureServerContext(SSL_CTX& context, const ServerIdentity& identity);

}  // namespace devserver
