#pragma once

// Everything the handlers share: the options the service was started with, its database and stores, the
// outbox and the administration token. Lives as long as the server.

#include <memory>
#include <string>

#include "tools/devserver/AccountStore.h"
#include "tools/devserver/AlbumStore.h"
#include "tools/devserver/AssetStore.h"
#include "tools/devserver/Database.h"
#include "tools/devserver/Faults.h"
#include "tools/devserver/Options.h"
#include "tools/devserver/Outbox.h"
#include "tools/devserver/Renditions.h"
#include "tools/devserver/SettingsStore.h"
#include "tools/devserver/TicketStore.h"

namespace httplib {
struct Request;
}

namespace devserver {

struct Service {
  explicit Service(const Options& options);  // opens DIR/service.db; throws on failure

  Options options;
  Database database;
  AccountStore accounts;
  AlbumStore albums;
  AssetStore assets;
  Renditions renditions;
  TicketStore tickets;
  SettingsStore settings;
  Outbox outbox;
  std::string adminToken;  // DIR/admin-token
  Faults faults;           // what --latency and the rate flags inject

  // "https://HOST[:PORT]" as the client addressed the service (its Host header), for links in answers.
  std::string publicBaseURL(const httplib::Request& request) const;
};

}  // namespace devserver
