#pragma once

// The command line of klmobile-devserver: declareOptions() puts every option, with its help, on the
// program's parser; completeOptions() checks what depends on more than one option and fills in
// the defaults that come from the environment.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/base/ArgsParser.h"
#include "Platform/base/ErrorOr.h"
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

// Declares the options on parser, each writing into options (which must outlive the parsing).
void declareOptions(base::ArgsParser& parser, Options& options);
// After parsing: a usage error when the fault rates add up to more than 1; the default data folder.
base::ErrorOr<void> completeOptions(Options& options);

}  // namespace devserver
