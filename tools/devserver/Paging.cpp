#include "tools/devserver/Paging.h"

#include <httplib.h>

#include "tools/devserver/Validation.h"

namespace devserver {

Result<Paging> readPaging(const httplib::Request& request, int64_t defaultSize) {
  Paging paging{0, defaultSize};
  if (request.has_param("page_number")) {
    std::optional<int64_t> number = validation::parseNonNegative(request.get_param_value("page_number"));
    if (!number) return ApiError::invalidField("page_number", "it must be a number, 0 or more");
    paging.number = *number;
  }
  if (request.has_param("page_size")) {
    std::optional<int64_t> size = validation::parseNonNegative(request.get_param_value("page_size"));
    if (!size || *size < 1 || *size > kLargestPageSize)
      return ApiError::invalidField("page_size", "it must be a number from 1 to 100");
    paging.size = *size;
  }
  return paging;
}

}  // namespace devserver
