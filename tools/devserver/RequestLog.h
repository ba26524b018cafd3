#pragma once

// One line per request, to DIR/requests.log and to standard error:
//   2026-12-12T12:43:02Z 127.0.0.1 POST /v1.0/tickets/create.xml 403 code=1017 12ms
// Only the method, the path, the query with the values of secret-looking parameters masked, the status
// and the envelope's error code are written: never a header, a form field, a password or a ticket.

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace devserver {

class RequestLog {
 public:
  explicit RequestLog(const std::string& path);  // appends; throws when the file cannot be opened
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  void write(std::string_view remoteAddress, std::string_view method, std::string_view target, int status,
             std::string_view apiErrorCode, std::chrono::milliseconds duration);

  // The request target as it may be logged: the path, and the query with the values of parameters
  // whose names mention a password, ticket, token, signature, nonce or secret replaced by "********".
  static std::string redactTarget(std::string_view target);

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace devserver
