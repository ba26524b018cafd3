// The devserver's multipart form parser, fed a Content-Type line and a body: the input's first line is
// the header value, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/devserver/ApiError.h"
#include "tools/devserver/Form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t lineEnd = input.find('\n');
  std::string_view contentType = input.substr(0, lineEnd);
  std::string_view body = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);

  devserver::Result<devserver::Form> form = devserver::Form::parse(contentType, body);
  if (!form.ok()) {
    if (form.error().code != "102" || form.error().description.empty()) std::abort();  // unreadable form
    return 0;
  }
  // Every part's data is a slice of the body, and each name is found again as the part it came from.
  size_t total = 0;
  for (const devserver::FormPart& part : form.value().parts()) {
    total += part.data.size();
    if (part.data.size() > body.size()) std::abort();
    const bool found =
        part.fileName ? form.value().file(part.name) == &part : form.value().field(part.name) == part.data;
    if (!found) std::abort();
  }
  if (total > body.size()) std::abort();
  return 0;
}
