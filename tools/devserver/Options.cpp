#include "tools/devserver/Options.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "Platform/base/Paths.h"

namespace devserver {

namespace {

bool parseInteger(const std::string& text, int64_t minimum, int64_t maximum, int64_t& out) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum)
    return false;
  out = value;
  return true;
}

bool parseRate(const std::string& text, double& out) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !(value >= 0 && value <= 1)) return false;
  out = value;
  return true;
}

bool addSeeds(const std::string& list, std::vector<std::string>& seeds) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (name != "demo" && name != "test") return false;
    seeds.push_back(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace

std::string usageText() {
  return "usage: klmobile-devserver [--port 8443] [--host 127.0.0.1] [--data DIR] [--seed demo|test]...\n"
         "                          [--terms-version N] [--server-version X.Y.Z] [--ticket-lifetime "
         "SECONDS]\n"
         "                          [--latency MS] [--error-rate R] [--drop-rate R] [--truncate-rate R]\n"
         "                          [--fault-seed N] [--demo-photos DIR]\n"
         "\n"
         "A local Mivlak-compatible service over HTTPS with a certificate of its own CA (DIR/ca.pem).\n"
         "  --port N             port to listen on; 0 picks a free one (default 8443)\n"
         "  --host ADDR          address to listen on (default 127.0.0.1)\n"
         "  --data DIR           data folder (default $XDG_DATA_HOME/klmobile-devserver)\n"
         "  --seed NAME          add seed accounts (repeatable, or comma-separated):\n"
         "                         demo: demo@example.com, verified, personal URL \"demo\"\n"
         "                         test: unverified@example.com (not verified), other@example.com (not\n"
         "                               registered for this service), nodomain@example.com (no personal "
         "URL)\n"
         "                       every seed password is demo1234; existing accounts are left alone; demo\n"
         "                       also gets albums (one private), an album group and photographs\n"
         "  --demo-photos DIR    JPEG photographs for the demo seed (default\n"
         "                       /usr/share/backgrounds/mate/nature); without any, gradients are made\n"
         "  --terms-version N    set the current terms-of-use version (kept in DIR)\n"
         "  --server-version V   the version the service reports (default 2.4.1187)\n"
         "  --ticket-lifetime S  seconds a sign-in ticket stays valid (default 1209600; 0: expires at once)\n"
         "Faults for reliability tests (rates from 0 to 1; error, drop and truncate share one draw per\n"
         "request, so their sum should not exceed 1):\n"
         "  --latency MS         wait this many milliseconds before answering each request\n"
         "  --error-rate R       answer this share of requests with the error envelope 500 instead\n"
         "  --drop-rate R        close this share of connections after the headers, before any body\n"
         "  --truncate-rate R    close this share of connections halfway through the body\n"
         "  --fault-seed N       seed of the fault draws (default 1): the same requests meet the same "
         "faults\n"
         "Prints \"listening on https://HOST:PORT\" when ready; stops on SIGTERM or SIGINT.\n";
}

ParsedOptions parseOptions(int argc, char** argv) {
  ParsedOptions parsed;
  Options options;
  bool dataGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    std::string value;
    bool hasInlineValue = false;
    if (argument.rfind("--", 0) == 0) {
      size_t equals = argument.find('=');
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
        argument.resize(equals);
        hasInlineValue = true;
      }
    }
    if (argument == "--help" || argument == "-h") {
      parsed.showHelp = true;
      return parsed;
    }
    auto takeValue = [&]() -> bool {
      if (hasInlineValue) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    auto fail = [&](const std::string& sentence) {
      parsed.error = sentence;
      return parsed;
    };
    if (argument == "--port" || argument == "--host" || argument == "--data" || argument == "--seed" ||
        argument == "--terms-version" || argument == "--server-version" || argument == "--ticket-lifetime" ||
        argument == "--latency" || argument == "--error-rate" || argument == "--drop-rate" ||
        argument == "--truncate-rate" || argument == "--fault-seed" || argument == "--demo-photos") {
      if (!takeValue()) return fail("The option " + argument + " needs a value.");
    } else {
      return fail("Unknown argument \"" + argument + "\".");
    }
    int64_t number = 0;
    if (argument == "--port") {
      if (!parseInteger(value, 0, 65535, number)) return fail("The port must be a number from 0 to 65535.");
      options.port = static_cast<int>(number);
    } else if (argument == "--host") {
      if (value.empty()) return fail("The host must not be empty.");
      options.host = value;
    } else if (argument == "--data") {
      if (value.empty()) return fail("The data folder must not be empty.");
      options.dataDir = value;
      dataGiven = true;
    } else if (argument == "--seed") {
      if (!addSeeds(value, options.seeds)) return fail("Unknown seed \"" + value + "\" (known: demo, test).");
    } else if (argument == "--terms-version") {
      if (!parseInteger(value, 0, 2147483647, number))
        return fail("The terms version must be a number from 0 to 2147483647.");
      options.termsVersion = number;
    } else if (argument == "--server-version") {
      if (value.empty()) return fail("The server version must not be empty.");
      options.serverVersion = value;
    } else if (argument == "--ticket-lifetime") {
      if (!parseInteger(value, 0, int64_t{1} << 40, number))
        return fail("The ticket lifetime must be a number of seconds, 0 or more.");
      options.ticketLifetimeSeconds = number;
    } else if (argument == "--latency") {
      if (!parseInteger(value, 0, 600000, number))
        return fail("The latency must be a number of milliseconds from 0 to 600000.");
      options.faults.latencyMilliseconds = number;
    } else if (argument == "--error-rate" || argument == "--drop-rate" || argument == "--truncate-rate") {
      double& rate = argument == "--error-rate"  ? options.faults.errorRate
                     : argument == "--drop-rate" ? options.faults.dropRate
                                                 : options.faults.truncateRate;
      if (!parseRate(value, rate)) return fail("The option " + argument + " needs a rate from 0 to 1.");
    } else if (argument == "--demo-photos") {
      if (value.empty()) return fail("The demo photo folder must not be empty.");
      options.demoPhotoFolder = value;
    } else if (argument == "--fault-seed") {
      if (!parseInteger(value, 0, INT64_MAX, number))
        return fail("The fault seed must be a number, 0 or more.");
      options.faults.seed = static_cast<uint64_t>(number);
    }
  }
  if (options.faults.errorRate + options.faults.dropRate + options.faults.truncateRate > 1) {
    parsed.error = "The error, drop and truncate rates must not add up to more than 1.";
    return parsed;
  }
  if (!dataGiven) options.dataDir = base::paths::join(base::paths::dataHome(), "klmobile-devserver");
  parsed.options = std::move(options);
  return parsed;
}

}  // namespace devserver
