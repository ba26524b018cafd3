#pragma once

// The subcommands of klmobile. Each is a function over its arguments (without the subcommand's name)
// returning the process's exit status: 0 success, 1 a failure the user can act on, 2 a usage error.
// It declares its arguments on the parser it is given, named "klmobile COMMAND" and carrying the
// command's summary, and reads them with parseArguments().

#include <optional>
#include <string>
#include <vector>

#include "Platform/base/ArgsParser.h"

namespace klmobile {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Command {
  const char* name;
  const char* summary;  // one line for the command list and the command's help
  int (*run)(base::ArgsParser& parser,
             const std::vector<std::string>& args);  // nullptr: not in this build yet
  const char* plannedSynopsis = "";  // the arguments of a command not in this build yet, for its help
};

const std::vector<Command>& commands();

// "klmobile: <message>" on stderr.
void printError(const std::string& message);

// Reads args as the parser declares them. nullopt: the command goes on. Otherwise the exit status to
// end with: kExitSuccess after the help was printed, kExitUsage after a usage error.
std::optional<int> parseArguments(base::ArgsParser& parser, const std::vector<std::string>& args);

// -o/--output, required and not empty: the file a command writes.
void addOutputOption(base::ArgsParser& parser, std::string& path, const char* valueName, const char* help);

// A usage error found after parsing, printed the way the parser prints its own
// ("klmobile: PROBLEM (klmobile COMMAND --help)"). Returns kExitUsage.
int usageError(const base::ArgsParser& parser, const std::string& problem);

}  // namespace klmobile
