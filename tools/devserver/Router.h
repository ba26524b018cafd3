#pragma once

// Maps method and path to a handler. A path that no route matches is "unknown call" (404); a path that
// matches only routes of other methods is "method not allowed" (405, with an Allow header). Routes of the
// client API also require the known client application id.

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tools/devserver/Reply.h"

namespace httplib {
struct Request;
}

namespace devserver {

struct ApiRequest {
  const httplib::Request& http;
  std::vector<std::string> captures;  // the groups of the route's pattern, in order
};

using Handler = std::function<Reply(const ApiRequest&)>;

enum class Caller {
  clientApplication,  // X-Client-Id must name the known client
  anyone,             // web pages and administration
};

class Router {
 public:
  // pattern is a regular expression matched against the whole decoded path.
  void add(const std::string& method, const std::string& pattern, Caller caller, Handler handler);
  Reply dispatch(const httplib::Request& request) const;

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Caller caller;
    Handler handler;
  };
  std::vector<Route> routes_;
};

}  // namespace devserver
