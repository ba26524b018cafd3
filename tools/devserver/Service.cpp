/*
 * Builds the shared service state from the options: the database file, store directories under the
 * data directory, and the administration token. Members are initialised in the order the header
 * declares them, so database is opened before the stores that take a reference to it.
 */
#include "tools/devserver/Service.h"

#include <httplib.h>

#include <stdexcept>

#include "Platform/base/Files.h"
#include "Platform/base/Paths.h"
#include "tools/devserver/Crypto.h"

namespace devserver {

namespace {

std::string loadOrCreateAdminToken(const std::string& dataDir) {
  const std::string path = base::paths::join(dataDir, "admin-token");
  if (auto bytes = base::files::read(path)) {
    std::string token(bytes->begin(), bytes->end());
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    if (token.size() >= 32) return token;
  }
  std::string token = crypto::randomHex(32);
  // Mode 0600 lets only the file's owner read or write the token.
  if (!base::files::writeAtomically(path, token + "\n", 0600))
    throw std::runtime_error("cannot write " + path);
  return token;
}

bool isPlainHost(const std::string& host) {
  if (host.empty() || host.size() > 255) return false;
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' && c != '[' &&
        c != ']')
      return false;
  return true;
}

}  // namespace

Service::Service(const Options& startOptions)
    : options(startOptions),
      database(base::paths::join(options.dataDir, "service.db")),
      accounts(database),
      albums(database),
      assets(database, base::paths::join(options.dataDir, "originals")),
      renditions(base::paths::join(options.dataDir, "renditions")),
      tickets(database, options.ticketLifetimeSeconds),
      settings(database),
      outbox(base::paths::join(options.dataDir, "outbox")),
      adminToken(loadOrCreateAdminToken(options.dataDir)),
      faults(options.faults) {}

std::string Service::publicBaseURL(const httplib::Request& request) const {
  std::string host = request.get_header_value("Host");
  if (!isPlainHost(host)) host = options.host + ":" + std::to_string(request.local_port);
  return "https://" + host;
}

}  // namespace devserver
