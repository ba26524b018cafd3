#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace net {

enum class HttpMethod { Get, Head, Post, Put, Delete };

std::string_view methodName(HttpMethod method);

struct HttpHeader {
  std::string name;
  std::string value;

  bool operator==(const HttpHeader&) const = default;
};

// One HTTP exchange to make. Nothing is cached locally and no cookie is stored or sent unless the
// caller sets the header; redirects are not followed (a 3xx answer is the response).
struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;  // http:// or https://
  // Sent as given and in this order. libcurl adds only Host, "Accept: */*" when no Accept is given
  // and Content-Length for a body. An empty value sends the header with no value. Names must be
  // HTTP tokens; values must not contain CR, LF or NUL.
  std::vector<HttpHeader> headers;
  // Sent with POST and PUT (also an empty one); any other method must leave it empty.
  std::string body;
  // Idle timeout: the exchange fails as timed out when nothing has happened for this long: the
  // connection made, the TLS handshake done or a byte moved in either direction. Zero or less: no
  // timeout.
  std::chrono::milliseconds timeout{60000};
  // The exchange fails when the response body would grow beyond this many bytes. Negative: no limit.
  int64_t maxResponseBodyBytes = -1;
};

}  // namespace net
