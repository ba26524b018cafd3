#include "tools/devserver/Outbox.h"

#include <ctime>
#include <stdexcept>

#include "Platform/base/Files.h"
#include "Platform/base/Paths.h"
#include "tools/devserver/Crypto.h"

namespace devserver {

namespace {

std::string escapeFieldValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string Outbox::write(std::string_view kind,
                          const std::vector<std::pair<std::string, std::string>>& fields,
                          std::string_view body) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string path = base::paths::join(
      folder_, std::string(stamp) + "-" + std::string(kind) + "-" + crypto::randomHex(4) + ".txt");
  std::string text;
  for (const auto& [name, value] : fields)
    text += escapeFieldValue(name) + ": " + escapeFieldValue(value) + "\n";
  text += "\n";
  text += body;
  if (!base::files::writeAtomically(path, text, 0644)) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace devserver
