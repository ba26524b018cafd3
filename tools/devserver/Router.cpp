/*
 * Tries routes in the order they were added; the first whose pattern matches the whole path and
 * whose method matches gets the request. During the scan it collects the methods of routes that
 * match the path under other methods, and these become the Allow header of a 405.
 */
#include "tools/devserver/Router.h"

#include <httplib.h>

#include "tools/devserver/Crypto.h"
#include "tools/devserver/Protocol.h"

namespace devserver {

void Router::add(const std::string& method, const std::string& pattern, Caller caller, Handler handler) {
  routes_.push_back(Route{method, std::regex(pattern), caller, std::move(handler)});
}

Reply Router::dispatch(const httplib::Request& request) const {
  // HEAD is served by GET routes, but the 405 message still names the method that was sent.
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  std::string allowed;
  for (const Route& route : routes_) {
    std::smatch match;
    if (!std::regex_match(request.path, match, route.pattern)) continue;
    if (route.method != method) {
      if (allowed.find(route.method) == std::string::npos)
        allowed += (allowed.empty() ? "" : ", ") + route.method;
      continue;
    }
    // The client id is checked only after path and method match, so a wrong path answers 404 or
    // 405 and never unknownClient.
    if (route.caller == Caller::clientApplication &&
        !crypto::constantTimeEquals(request.get_header_value(protocol::kClientIDHeader), protocol::kClientID))
      return Reply::error(ApiError::unknownClient());
    ApiRequest apiRequest{request, {}};
    for (size_t i = 1; i < match.size(); ++i) apiRequest.captures.push_back(match[i].str());
    return route.handler(apiRequest);
  }
  if (!allowed.empty()) {
    Reply reply = Reply::error(ApiError::methodNotAllowed(request.method));
    reply.headers.emplace_back("Allow", allowed);
    return reply;
  }
  return Reply::error(ApiError::unknownCall(request.path));
}

}  // namespace devserver
