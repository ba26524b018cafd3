/*
 * Gives the server a TLS identity kept in the data directory: a self-signed local CA and a
 * localhost server certificate issued by it, each with a P-256 key. loadOrCreateIdentity reuses
 * files that parse, match their key and stay valid for another day, and regenerates only what
 * fails. The CA comes first, because the server certificate must verify against it. New files are
 * written atomically, private keys with mode 0600. configureServerContext then installs the server
 * pair in an OpenSSL context that accepts TLS 1.2 or later.
 */
#include "tools/devserver/Certificates.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "Platform/base/Files.h"
#include "Platform/base/Paths.h"

namespace devserver {

namespace {

// Lifetimes in days; makeCertificate converts them to seconds.
constexpr long kCAValidityDays = 3650;
constexpr long kServerValidityDays = 397;

using BioPtr = base::UniqueCPtr<BIO, BIO_free>;

// Takes the oldest queued OpenSSL error, if any, and appends its text in parentheses; with an
// empty queue the message is what alone.
[[noreturn]] void fail(const std::string& what) {
  unsigned long code = ERR_get_error();
  char detail[256] = "";
  if (code) ERR_error_string_n(code, detail, sizeof detail);
  throw std::runtime_error(what + (code ? std::string(" (") + detail + ")" : std::string()));
}

// nullopt when the file cannot be read.
std::optional<std::string> readText(const std::string& path) {
  auto bytes = base::files::read(path);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

X509Ptr certificateFromPEM(const std::string& pem) {
  // The BIO reads the string in place; a null result means the PEM did not parse.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

EvpPkeyPtr keyFromPEM(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return EvpPkeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The memory BIO's data is not NUL-terminated, so the returned length bounds the copy.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(length));
}

std::string certificatePEM(X509* certificate) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) fail("writing a certificate failed");
  return bioText(bio.get());
}

std::string keyPEM(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    fail("writing a private key failed");
  return bioText(bio.get());
}

EvpPkeyPtr makeKey() {
  EvpPkeyPtr key(EVP_EC_gen("P-256"));
  if (!key) fail("making a key failed");
  return key;
}

// issuer gives the authority key identifier its source and certificate gives the subject key
// identifier; -1 appends the extension at the end. X509_add_ext stores a copy, so the local
// extension is freed either way.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) fail(std::string("making the certificate extension ") + OBJ_nid2sn(nid) + " failed");
  int added = X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
  if (added != 1) fail("adding a certificate extension failed");
}

// A certificate for subjectKey named commonName, valid for days, with a random serial number. The
// issuer's name is taken from issuer, or from the certificate itself when issuer is null (self-signed).
X509Ptr makeCertificate(EVP_PKEY* subjectKey, const char* commonName, long days, X509* issuer) {
  X509Ptr certificate(X509_new());
  // Version value 2 is how OpenSSL encodes X.509 v3, which the extensions added later require.
  if (!certificate || X509_set_version(certificate.get(), 2) != 1) fail("making a certificate failed");
  base::UniqueCPtr<BIGNUM, BN_free> serial(BN_new());
  // At most 127 random bits, so the serial is never negative as an ASN.1 integer.
  if (!serial || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())))
    fail("making a serial number failed");
  // Backdated one hour, so a client whose clock is slightly behind still accepts the certificate.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  // In seconds: the 397 server days become 34,300,800.
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), days * 24 * 3600);
  if (X509_set_pubkey(certificate.get(), subjectKey) != 1) fail("setting a certificate's key failed");
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("KLMobile devserver"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                             -1, 0);
  // With no issuer, the issuer name equals the subject name, which makes the certificate
  // self-signed.
  X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : name);
  return certificate;
}

void sign(X509* certificate, EVP_PKEY* issuerKey) {
  if (X509_sign(certificate, issuerKey, EVP_sha256()) <= 0) fail("signing a certificate failed");
}

struct CertificateAndKey {
  X509Ptr certificate;
  EvpPkeyPtr key;
};

CertificateAndKey makeCA() {
  // The key is made first because the certificate embeds its public half.
  CertificateAndKey ca{nullptr, makeKey()};
  ca.certificate = makeCertificate(ca.key.get(), "KLMobile devserver local CA", kCAValidityDays, nullptr);
  X509* cert = ca.certificate.get();
  // pathlen:0 lets the CA sign end certificates but no intermediate CA.
  addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(cert, cert, NID_subject_key_identifier, "hash");
  // The CA signs itself, so its authority key identifier repeats its own subject key identifier.
  addExtension(cert, cert, NID_authority_key_identifier, "keyid:always");
  sign(cert, ca.key.get());
  return ca;
}

CertificateAndKey makeServerCertificate(const CertificateAndKey& ca) {
  CertificateAndKey server{nullptr, makeKey()};
  server.certificate =
      makeCertificate(server.key.get(), "localhost", kServerValidityDays, ca.certificate.get());
  X509* cert = server.certificate.get();
  addExtension(cert, ca.certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert, ca.certificate.get(), NID_key_usage, "critical,digitalSignature");
  addExtension(cert, ca.certificate.get(), NID_ext_key_usage, "serverAuth");
  addExtension(cert, ca.certificate.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  addExtension(cert, ca.certificate.get(), NID_subject_key_identifier, "hash");
  addExtension(cert, ca.certificate.get(), NID_authority_key_identifier, "keyid:always");
  sign(cert, ca.key.get());
  return server;
}

bool keyMatches(X509* certificate, EVP_PKEY* key) { return X509_check_private_key(certificate, key) == 1; }

// Still valid a day from now.
bool fresh(X509* certificate) {
  // A certificate that expires within a day counts as stale and is replaced now rather than
  // mid-run.
  time_t inADay = time(nullptr) + 24 * 3600;
  return X509_cmp_time(X509_get0_notAfter(certificate), &inADay) > 0;
}

void store(const std::string& path, const std::string& text, unsigned mode) {
  if (!base::files::writeAtomically(path, text, mode)) throw std::runtime_error("cannot write " + path);
}

// nullopt when either file is missing or unparsable, when the key does not match, or when the
// certificate is not fresh.
std::optional<CertificateAndKey> load(const std::string& certificatePath, const std::string& keyPath) {
  auto certificateText = readText(certificatePath);
  auto keyText = readText(keyPath);
  if (!certificateText || !keyText) return std::nullopt;
  CertificateAndKey loaded{certificateFromPEM(*certificateText), keyFromPEM(*keyText)};
  // Clears errors queued by a failed parse, so a later fail() does not report them.
  ERR_clear_error();
  if (!loaded.certificate || !loaded.key || !keyMatches(loaded.certificate.get(), loaded.key.get()) ||
      !fresh(loaded.certificate.get()))
    return std::nullopt;
  return loaded;
}

}  // namespace

ServerIdentity loadOrCreateIdentity(const std::string& dataDir) {
  const std::string caPath = base::paths::join(dataDir, "ca.pem");
  const std::string caKeyPath = base::paths::join(dataDir, "ca-key.pem");
  const std::string serverPath = base::paths::join(dataDir, "server.pem");
  const std::string serverKeyPath = base::paths::join(dataDir, "server-key.pem");

  std::optional<CertificateAndKey> ca = load(caPath, caKeyPath);
  if (!ca) {
    ca = makeCA();
    // If either file is missing or invalid on the next start, load fails and both are made again.
    store(caKeyPath, keyPEM(ca->key.get()), 0600);
    store(caPath, certificatePEM(ca->certificate.get()), 0644);
  }
  std::optional<CertificateAndKey> server = load(serverPath, serverKeyPath);
  if (server) {
    EVP_PKEY* caPublicKey = X509_get0_pubkey(ca->certificate.get());
    // A server certificate signed by an earlier CA fails this check against the current CA key and
    // is remade, for example after ca.pem was regenerated.
    if (X509_verify(server->certificate.get(), caPublicKey) != 1) server.reset();
    // Clears whatever the verification queued.
    ERR_clear_error();
  }
  if (!server) {
    server = makeServerCertificate(*ca);
    store(serverKeyPath, keyPEM(server->key.get()), 0600);
    store(serverPath, certificatePEM(server->certificate.get()), 0644);
  }
  // Only the server pair is returned; the CA's key is released when ca goes out of scope.
  return ServerIdentity{std::move(server->certificate), std::move(server->key)};
}

bool configureServerContext(SSL_CTX& context, const ServerIdentity& identity) {
  // The steps run in order, and the first failure returns false. The last step confirms that the
  // installed key matches the installed certificate.
  return SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION) == 1 &&
         SSL_CTX_use_certificate(&context, identity.certificate.get()) == 1 &&
         SSL_CTX_use_PrivateKey(&context, identity.key.get()) == 1 &&
         SSL_CTX_check_private_key(&context) == 1;
}

}  // namespace devserver
