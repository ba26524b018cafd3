#include "tools/devserver/Options.h"

#include <cstdint>

#include "Platform/base/Paths.h"

namespace devserver {

namespace {

// --seed takes one name or several separated by commas.
base::ErrorOr<void> addSeeds(const std::string& list, std::vector<std::string>& seeds) {
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (name != "demo" && name != "test" && name != "large")
      return base::Error("unknown seed '" + name + "' in --seed " + list +
                         "; the seeds are demo, test and large");
    seeds.push_back(name);
    if (comma == std::string::npos) return {};
    start = comma + 1;
  }
}

}  // namespace

void declareOptions(base::ArgsParser& parser, Options& options) {
  using base::args::integerIn;
  using base::args::nonEmpty;
  parser.setSummary(
      "A local Mivlak-compatible service over HTTPS with a certificate of its own CA (DIR/ca.pem).");
  parser.addOption(
      options.port,
      {.name = "port", .valueName = "N", .help = "port to listen on; 0 picks a free one (default 8443)"},
      integerIn(0, 65535, "the port must be a number from 0 to 65535, not '{}'"));
  parser.addOption(options.host,
                   {.name = "host", .valueName = "ADDR", .help = "address to listen on (default 127.0.0.1)"},
                   nonEmpty("the host must not be empty"));
  parser.addOption(
      options.dataDir,
      {.name = "data", .valueName = "DIR", .help = "data folder (default $XDG_DATA_HOME/klmobile-devserver)"},
      nonEmpty("the data folder must not be empty"));
  parser.addOption({.name = "seed",
                    .valueName = "NAME",
                    .help = "add seed accounts (repeatable, or comma-separated):\n"
                            "  demo: demo@example.com, verified, personal URL \"demo\"\n"
                            "  test: unverified@example.com (not verified), other@example.com (not\n"
                            "        registered for this service), nodomain@example.com (no personal URL)\n"
                            "  large: large@example.com with 500 albums, one of them holding 1,000 photos\n"
                            "every seed password is demo1234; existing accounts are left alone; demo\n"
                            "also gets albums (one private), an album group and photographs"},
                   base::ArgsParser::Repeat::Many,
                   [&options](const std::string& list) { return addSeeds(list, options.seeds); });
  parser.addOption(options.demoPhotoFolder,
                   {.name = "demo-photos",
                    .valueName = "DIR",
                    .help = "JPEG photographs for the demo seed (default\n"
                            "/usr/share/backgrounds/mate/nature); without any, gradients are made"},
                   nonEmpty("the demo photo folder must not be empty"));
  parser.addOption(
      options.termsVersion,
      {.name = "terms-version",
       .valueName = "N",
       .help = "set the current terms-of-use version (kept in DIR)"},
      integerIn<int64_t>(0, 2147483647, "the terms version must be a number from 0 to 2147483647, not '{}'"));
  parser.addOption(options.serverVersion,
                   {.name = "server-version",
                    .valueName = "V",
                    .help = "the version the service reports (default 2.4.1187)"},
                   nonEmpty("the server version must not be empty"));
  parser.addOption(
      options.ticketLifetimeSeconds,
      {.name = "ticket-lifetime",
       .valueName = "S",
       .help = "seconds a sign-in ticket stays valid (default 1209600; 0: expires at once)"},
      integerIn<int64_t>(0, int64_t{1} << 40,
                         "the ticket lifetime must be a number of seconds, 0 or more, not '{}'"));
  parser.addOption(options.faults.latencyMilliseconds,
                   {.name = "latency",
                    .valueName = "MS",
                    .help = "wait this many milliseconds before answering each request"},
                   integerIn<int64_t>(
                       0, 600000, "the latency must be a number of milliseconds from 0 to 600000, not '{}'"));
  struct Rate {
    const char* name;
    double& value;
    const char* help;
  } rates[] = {
      {"error-rate", options.faults.errorRate,
       "answer this share of requests with the error envelope 500 instead"},
      {"drop-rate", options.faults.dropRate,
       "close this share of connections after the headers, before any body"},
      {"truncate-rate", options.faults.truncateRate,
       "close this share of connections halfway through the body"},
  };
  for (const Rate& rate : rates)
    parser.addOption(
        rate.value, {.name = rate.name, .valueName = "R", .help = rate.help},
        base::args::numberIn(
            0.0, 1.0, std::string("the option --") + rate.name + " needs a rate from 0 to 1, not '{}'"));
  parser.addOption(options.faults.seed,
                   {.name = "fault-seed",
                    .valueName = "N",
                    .help = "seed of the fault draws (default 1): the same requests meet the same faults"},
                   integerIn<uint64_t>(0, INT64_MAX, "the fault seed must be a number, 0 or more, not '{}'"));
  parser.setDetails(
      "The faults (--latency and the rates, each from 0 to 1) are for reliability tests. Error, drop and\n"
      "truncate share one draw per request, so their sum may not exceed 1.\n"
      "Prints \"listening on https://HOST:PORT\" when ready; stops on SIGTERM or SIGINT.\n");
}

base::ErrorOr<void> completeOptions(Options& options) {
  if (options.faults.errorRate + options.faults.dropRate + options.faults.truncateRate > 1)
    return base::Error("the error, drop and truncate rates must not add up to more than 1");
  if (options.dataDir.empty())
    options.dataDir = base::paths::join(base::paths::dataHome(), "klmobile-devserver");
  return {};
}

}  // namespace devserver
