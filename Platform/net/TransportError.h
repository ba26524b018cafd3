#pragma once

#include <string>
#include <string_view>

namespace net {

enum class TransportErrorKind {
  TimedOut,
  CannotFindHost,
  CannotConnect,           // nothing listening, or the host unreachable
  CertificateNotTrusted,   // the server's certificate chain or host name did not verify
  SecureConnectionFailed,  // any other TLS failure
  ConnectionLost,          // the connection broke or the server sent nothing
  BadResponse,             // the server's answer is not valid HTTP
  ResponseTooLarge,        // over the request's maxResponseBodyBytes
  BadRequest,              // the request itself cannot be sent (URL, header, method and body)
  ShutDown,                // the client stopped before the exchange ended
  Other,
};

// An exchange that ended without a complete response.
struct TransportError {
  TransportErrorKind kind = TransportErrorKind::Other;
  int curlCode = 0;     // libcurl's CURLcode, 0 when the failure did not come from libcurl
  std::string message;  // one sentence for people, with libcurl's own detail when there is one
};

// The error for a libcurl result code; detail is libcurl's error buffer (may be empty).
TransportError transportErrorFromCurl(int curlCode, std::string_view detail);
TransportError makeTransportError(TransportErrorKind kind, std::string message);

}  // namespace net
