#include "Platform/net/TransportError.h"

#include <curl/curl.h>

namespace net {

namespace {

struct Classification {
  TransportErrorKind kind;
  const char* sentence;
};

Classification classify(int code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return {TransportErrorKind::TimedOut, "The request timed out"};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {TransportErrorKind::CannotFindHost, "The server's host name could not be found"};
    case CURLE_COULDNT_CONNECT:
      return {TransportErrorKind::CannotConnect, "Could not connect to the server"};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return {TransportErrorKind::CertificateNotTrusted, "The server's certificate is not trusted"};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return {TransportErrorKind::SecureConnectionFailed,
              "A secure connection to the server could not be made"};
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return {TransportErrorKind::ConnectionLost, "The connection to the server was lost"};
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:  // the URL's scheme was checked before: an HTTP/0.9 answer
      return {TransportErrorKind::BadResponse, "The server's answer is not valid HTTP"};
    case CURLE_URL_MALFORMAT:
      return {TransportErrorKind::BadRequest, "The request's URL is not valid"};
    case CURLE_FILESIZE_EXCEEDED:
      return {TransportErrorKind::ResponseTooLarge, "The server's answer is too large"};
    default:
      return {TransportErrorKind::Other, "The request failed"};
  }
}

}  // namespace

TransportError transportErrorFromCurl(int curlCode, std::string_view detail) {
  Classification c = classify(curlCode);
  TransportError error;
  error.kind = c.kind;
  error.curlCode = curlCode;
  error.message = c.sentence;
  error.message += " (curl error " + std::to_string(curlCode) + ": ";
  error.message +=
      detail.empty() ? std::string_view(curl_easy_strerror(static_cast<CURLcode>(curlCode))) : detail;
  error.message += ").";
  return error;
}

TransportError makeTransportError(TransportErrorKind kind, std::string message) {
  return TransportError{kind, 0, std::move(message)};
}

}  // namespace net
