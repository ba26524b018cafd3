#include "tests/net/TestPki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace nett {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL failed: ") + what);
}

KeyPtr newKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

void addExtension(X509* cert, X509V3_CTX* context, int nid, const char* value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
  check(extension != nullptr, "X509V3_EXT_conf_nid");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for key and commonName, valid from an hour ago for 30 days; issued by itself when
// issuer is null.
CertPtr newCertificate(EVP_PKEY* key, const std::string& commonName, long serial, X509* issuer,
                       EVP_PKEY* issuerKey, bool isAuthority, const std::string& altNames) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

  X509V3_CTX context;
  X509V3_set_ctx(&context, signer, cert.get(), nullptr, nullptr, 0);
  addExtension(cert.get(), &context, NID_subject_key_identifier, "hash");
  if (isAuthority) {
    addExtension(cert.get(), &context, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), &context, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), &context, NID_authority_key_identifier, "keyid:always");
    addExtension(cert.get(), &context, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), &context, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), &context, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), &context, NID_subject_alt_name, altNames.c_str());
  }
  check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

template <typename Write>
std::string toPem(Write write) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(bio != nullptr && write(bio), "PEM write");
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(length));
  BIO_free(bio);
  return pem;
}

std::string certificateToPem(X509* cert) {
  return toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert) == 1; });
}

std::string keyToPem(EVP_PKEY* key) {
  return toPem([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
}

}  // namespace

struct TestCertificateAuthority::Keys {
  KeyPtr key;
  CertPtr cert;
};

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName)
    : keys_(std::make_unique<Keys>()) {
  keys_->key = newKey();
  keys_->cert = newCertificate(keys_->key.get(), commonName, 1, nullptr, nullptr, true, "");
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

std::string TestCertificateAuthority::certificatePem() const { return certificateToPem(keys_->cert.get()); }

PemIdentity TestCertificateAuthority::issueServerCertificate(const std::vector<std::string>& altNames) {
  std::string joined;
  for (const std::string& name : altNames) joined += (joined.empty() ? "" : ",") + name;
  KeyPtr key = newKey();
  CertPtr cert = newCertificate(key.get(), "test server", nextSerial_++, keys_->cert.get(), keys_->key.get(),
                                false, joined);
  return PemIdentity{certificateToPem(cert.get()), keyToPem(key.get())};
}

void writeTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace nett
