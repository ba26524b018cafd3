#include "Platform/net/HttpResponseHead.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace net {

namespace {
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
  for (const HttpHeader& h : headers)
    if (equalIgnoringCase(h.name, name)) return h.value;
  return std::nullopt;
}

std::string HttpResponseHead::mimeType() const {
  std::string type = header("Content-Type").value_or("");
  type = type.substr(0, type.find(';'));
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.pop_back();
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return type;
}

}  // namespace net
