#pragma once

// The command line of klmobile-devserver (see usageText()).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/devserver/Faults.h"

namespace devserver {

struct Options {
  std::string host = "127.0.0.1";
  int port = 8443;                      // 0: any free port
  std::string dataDir;                  // default: $XDG_DATA_HOME/klmobile-devserver
  std::vector<std::string> seeds;       // "demo", "test"
  std::optional<int64_t> termsVersion;  // stored as the current terms version at start
  std::string serverVersion = "2.4.1187";
  int64_t ticketLifetimeSeconds = 14 * 24 * 3600;
  FaultOptions faults;
  std::string demoPhotoFolder = "/usr/share/backgrounds/mate/nature";  // photographs for --seed demo
};

struct ParsedOptions {
  std::optional<Options> options;  // nullopt with showHelp or an error
  bool showHelp = false;
  std::string error;  // one sentence for a usage error
};

ParsedOptions parseOptions(int argc, char** argv);
std::string usageText();

}  // namespace devserver
