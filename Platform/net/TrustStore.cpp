#include "Platform/net/TrustStore.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace net {

namespace {

bool isRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string curlDefaultBundlePath() {
  CURL* easy = curl_easy_init();
  if (!easy) return {};
  char* path = nullptr;
  std::string result;
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &path) == CURLE_OK && path) result = path;
  curl_easy_cleanup(easy);
  return result;
}

// The statics below are never destroyed: the network thread may still use them while the program
// exits.

const std::string& systemBundleText() {
  static const std::string* text = new std::string([] {
    std::string path = systemCertificateBundlePath();
    return path.empty() ? std::string() : readFile(path);
  }());
  return *text;
}

constexpr const char* kPemCertificateBegin = "-----BEGIN CERTIFICATE-----";

// The last combined bundle, kept while its extra file stays the same.
struct BundleCache {
  std::mutex mutex;
  std::string path;
  struct timespec modified {};
  off_t size = -1;
  std::shared_ptr<const std::string> bundle;
};

}  // namespace

std::string systemCertificateBundlePath() {
  static const std::string* path = new std::string([] {
    std::string fromCurl = curlDefaultBundlePath();
    if (isRegularFile(fromCurl)) return fromCurl;
    for (const char* candidate :
         {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/ca-bundle.pem",
          "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/ssl/cert.pem"})
      if (isRegularFile(candidate)) return std::string(candidate);
    return std::string();
  }());
  return *path;
}

std::shared_ptr<const std::string> trustedCertificateBundle(const std::string& extraPath) {
  struct stat st;
  if (extraPath.empty() || ::stat(extraPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;

  static BundleCache* cache = new BundleCache;
  std::lock_guard lock(cache->mutex);
  if (extraPath == cache->path && st.st_size == cache->size && st.st_mtim.tv_sec == cache->modified.tv_sec &&
      st.st_mtim.tv_nsec == cache->modified.tv_nsec)
    return cache->bundle;

  std::string extra = readFile(extraPath);
  std::shared_ptr<const std::string> bundle;
  if (extra.find(kPemCertificateBegin) != std::string::npos) {
    auto text = std::make_shared<std::string>(systemBundleText());
    if (!text->empty() && text->back() != '\n') text->push_back('\n');
    text->append(extra);
    if (text->back() != '\n') text->push_back('\n');
    bundle = std::move(text);
  }
  cache->path = extraPath;
  cache->modified = st.st_mtim;
  cache->size = st.st_size;
  cache->bundle = bundle;
  return bundle;
}

}  // namespace net
