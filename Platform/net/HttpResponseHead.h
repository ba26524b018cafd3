#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/net/HttpRequest.h"

namespace net {

// The status and headers of the final response of an exchange (informational 1xx answers are not
// reported).
struct HttpResponseHead {
  int statusCode = 0;
  std::vector<HttpHeader> headers;     // in the order received, names as the server spelled them
  int64_t expectedContentLength = -1;  // from Content-Length; -1 when not announced

  // The first header with this name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  // The Content-Type without parameters, lower case; empty when there is none.
  std::string mimeType() const;
};

}  // namespace net
