#pragma once

// Mail the service would send, written as files instead: DIR/outbox/<time>-<kind>-<random>.txt, with one
// "name: value" line per field (backslash, CR and LF in values written as \\, \r and \n), an empty
// line, then the body as it is.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devserver {

class Outbox {
 public:
  explicit Outbox(std::string folder) : folder_(std::move(folder)) {}

  // The path of the file written; throws std::runtime_error when it cannot be written.
  std::string write(std::string_view kind, const std::vector<std::pair<std::string, std::string>>& fields,
                    std::string_view body);

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

}  // namespace devserver
