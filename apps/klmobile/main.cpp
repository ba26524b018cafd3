// klmobile: the photo editor and uploader. With no arguments it opens the app in a window; with a
// subcommand it drives the same classes from the command line.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/klmobile/Command.h"
#include "apps/klmobile/WindowApp.h"

namespace {

using namespace klmobile;

std::string commandList() {
  std::string text = "Commands:\n";
  for (const Command& c : commands()) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-10s %s%s\n", c.name, c.summary,
                  c.run ? "" : " (not in this build yet)");
    text += line;
  }
  return text +
         "\nData: settings in $XDG_CONFIG_HOME/KLMobile, caches and the upload queue in "
         "$XDG_CACHE_HOME/KLMobile,\nthe photo being edited in $XDG_DATA_HOME/KLMobile/Edit.\n";
}

const Command* find(const std::string& name) {
  for (const Command& c : commands())
    if (name == c.name) return &c;
  return nullptr;
}

// A command this build does not have yet: its help says what it will take, and running it fails.
int runPlanned(const Command& command, const std::vector<std::string>& args) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("usage: klmobile %s %s\n\n%s\n  (not in this build yet)\n", command.name,
                command.plannedSynopsis, command.summary);
    return kExitSuccess;
  }
  printError(std::string("'") + command.name + "' is not in this build yet");
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return runWindow(argc, argv, start);

  base::ArgsParser parser("klmobile");
  bool version = false;
  std::optional<std::string> commandName;
  std::vector<std::string> commandArgs;
  parser.setSummary("KLMobile edits photos and uploads them to albums of an online photo account.");
  parser.setDetails(commandList());
  parser.addFlag(version, {.name = "version", .help = "print the version"});
  parser.addPositional(commandName, "COMMAND",
                       "one of the commands below (klmobile COMMAND --help for details)");
  parser.addPositionals(commandArgs, "ARGS", "the command's arguments");
  parser.setStopsAtFirstPositional(true);
  if (args[0] == "help") args[0] = "--help";
  if (std::optional<int> status = parseArguments(parser, args)) return *status;
  if (version) {
    if (commandName) return usageError(parser, "--version takes no command");
    std::printf("%s\n", KLMOBILE_APP_VERSION);
    return kExitSuccess;
  }
  if (!commandName) return usageError(parser, "no command given");

  const Command* command = find(*commandName);
  // A desktop opens photos as "klmobile FILE...": that opens the window.
  if (!command && std::filesystem::is_regular_file(*commandName)) return runWindow(argc, argv, start);
  if (!command) return usageError(parser, "unknown command '" + *commandName + "'");
  if (!command->run) return runPlanned(*command, commandArgs);
  base::ArgsParser commandParser(std::string("klmobile ") + command->name);
  commandParser.setSummary(command->summary);
  return command->run(commandParser, commandArgs);
}
