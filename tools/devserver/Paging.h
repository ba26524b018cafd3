#pragma once

// The page_number and page_size query parameters of list calls.

#include <cstdint>

#include "tools/devserver/Reply.h"

namespace httplib {
struct Request;
}

namespace devserver {

struct Paging {
  int64_t number = 0;
  int64_t size = 0;
};

inline constexpr int64_t kLargestPageSize = 100;

// page_number from 0 (default 0), page_size from 1 to 100 (default defaultSize); "invalid field" (104)
// otherwise.
Result<Paging> readPaging(const httplib::Request& request, int64_t defaultSize);

}  // namespace devserver
