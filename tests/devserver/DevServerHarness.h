#pragma once

// What the devserver tests need: the server as a child process on a free port, an HTTPS client on
// libcurl's easy interface, form bodies written byte for byte, and a small XML reader. None of it comes
// from the application's own service client, so the tests check the server against the wire format
// itself.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ListeningProcess.h"
#include "tests/support/TestSupport.h"

namespace dst {

inline constexpr const char* kClientID = "3c7a91e2-5d04-4b8f-9a26-e17f0c4b58d9";
inline constexpr const char* kDeveloperID = "9b1f6e07d2a54c83b6e0f4a19c27d85e";
inline constexpr const char* kBoundary = "Qx7TpLm2Vb9RkZw4Hs8JcYn3Fd6GaEu1Ko_iWrBt";

// klmobile-devserver running with --port 0 and --data dataDir; its standard error goes to
// dataDir/stderr.txt. The destructor stops it.
class ServerProcess {
 public:
  ServerProcess(const std::string& dataDir, const std::vector<std::string>& extraArguments = {});
  ~ServerProcess() = default;  // kills a server still running
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return process_.port(); }
  std::string url(const std::string& path) const;  // https://127.0.0.1:PORT + path
  // Sends the signal and waits for the process; its exit status (-1 when it did not exit normally).
  int stop(int signal = 15) { return process_.stop(signal); }

 private:
  klt::ListeningProcess process_;
};

using Fields = std::vector<std::pair<std::string, std::string>>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A multipart/form-data body with kBoundary: each field as "--B", the Content-Disposition line, an empty
// line and the value; then "--B--"; every line ends with CR LF.
std::string formBody(const Fields& fields);

struct Response {
  int curlCode = 0;  // CURLcode; 0 when the exchange completed
  long status = 0;
  std::string body;
  std::string contentType;
  std::map<std::string, std::string> headers;  // lower-case names
};

class HttpsClient {
 public:
  // caFile: the PEM file to trust; empty uses the system's store only.
  explicit HttpsClient(std::string caFile);
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // Every request carries X-Client-Id unless withClientID is false.
  Response get(const std::string& url, const Headers& headers = {}, bool withClientID = true);
  // A form post with the Content-Type of kBoundary.
  Response postForm(const std::string& url, const Fields& fields, const Headers& headers = {});
  Response send(const std::string& method, const std::string& url, const Headers& headers,
                const std::string* body, bool withClientID = true);

 private:
  std::string caFile_;
  void* curl_;
};

// The text of the element at a slash-separated path from the root ("results/ticket/auth_ticket"), or
// an attribute with "#name" at the end ("results#status"); nullopt when there is none.
std::optional<std::string> xmlValue(const std::string& document, const std::string& path);

// The account-creation signature as computed independently by python3's hmac module, or with the
// values not lowered (a mistake the server must refuse). The key's trailing zero byte changes nothing:
// HMAC pads shorter keys with zero bytes anyway.
enum class SignatureVariant { correct, valuesNotLowered };
std::string pythonSignature(const Fields& fields, const std::string& workDir,
                            SignatureVariant variant = SignatureVariant::correct);

inline std::string readFile(const std::string& path) { return klt::readTextFile(path); }

}  // namespace dst
