#pragma once

// The subcommands of klmobile. Each is a function over its arguments (without the subcommand's name)
// returning the process's exit status: 0 success, 1 a failure the user can act on, 2 a usage error.

#include <string>
#include <vector>

namespace klmobile {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Command {
  const char* name;
  const char* synopsis;                              // the arguments, as shown in the usage line
  const char* summary;                               // one line for the command list
  int (*run)(const std::vector<std::string>& args);  // nullptr: not in this build yet
};

const std::vector<Command>& commands();

// "klmobile: <message>" on stderr.
void printError(const std::string& message);

}  // namespace klmobile
