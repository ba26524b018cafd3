#pragma once

// Form posts: multipart/form-data bodies, read by our own parser so that the parts keep the order in
// which the client wrote them and a form without any part (only the closing boundary) is accepted.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/devserver/Reply.h"

namespace httplib {
struct Request;
}

namespace devserver {

struct FormPart {
  std::string name;
  std::optional<std::string> fileName;  // set for file parts
  std::string contentType;              // the part's Content-Type header; empty when it had none
  std::string data;
};

class Form {
 public:
  // contentType is the request's Content-Type header value.
  static Result<Form> parse(std::string_view contentType, std::string_view body);
  // The request's form; needs the body kept raw by keepMultipartBodyRaw.
  static Result<Form> fromRequest(const httplib::Request& request);

  const std::vector<FormPart>& parts() const { return parts_; }
  // The value of a field (a part without file name); nullopt when there is none.
  std::optional<std::string> field(std::string_view name) const;
  // As field(), or the "missing field" error.
  Result<std::string> requiredField(std::string_view name) const;
  const FormPart* file(std::string_view name) const;

 private:
  std::vector<FormPart> parts_;
};

// cpp-httplib parses multipart bodies itself, keeps no raw body, and refuses a form without parts.
// Called before routing, this renames the multipart Content-Type header so the library stores the body
// as it came; Form::fromRequest reads the original header back.
void keepMultipartBodyRaw(httplib::Request& request);

}  // namespace devserver
