#pragma once

// What a handler answers, and the service's XML envelope: results with status="ok" and the payload as
// children, or results with status="fail" and the children code and description.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tools/devserver/ApiError.h"
#include "tools/devserver/XmlWriter.h"

namespace httplib {
struct Response;
}

namespace devserver {

inline constexpr const char* kXmlContentType = "text/xml; charset=utf-8";

struct Reply {
  int status = 200;
  std::string contentType = kXmlContentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string apiErrorCode;  // the envelope's code when this is an error; for the request log

  // results status="ok" with whatever payload writes inside it.
  static Reply ok(const std::function<void(XmlWriter&)>& payload = {});
  // A whole document with a root of its own.
  static Reply document(XmlWriter& writer);
  static Reply error(const ApiError& error);

  void applyTo(httplib::Response& response) const;
};

// A value or the error that stopped it.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(ApiError error) : state_(std::move(error)) {}
  bool ok() const { return std::holds_alternative<T>(state_); }
  T& value() { return std::get<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  const ApiError& error() const { return std::get<ApiError>(state_); }

 private:
  std::variant<T, ApiError> state_;
};

}  // namespace devserver
