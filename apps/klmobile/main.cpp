// klmobile: the photo editor and uploader. With no arguments it opens the app in a window; with a
// subcommand it drives the same classes from the command line.

#include <cstdio>
#include <string>
#include <vector>

#include "apps/klmobile/Command.h"

namespace {

using namespace klmobile;

void printUsage(FILE* out) {
  std::fprintf(out,
               "usage: klmobile [--help] [--version]\n"
               "       klmobile COMMAND [ARGS...]   (klmobile COMMAND --help for details)\n\n"
               "KLMobile edits photos and uploads them to albums of an online photo account.\n\n"
               "Commands:\n");
  for (const Command& c : commands())
    std::fprintf(out, "  %-10s %s%s\n", c.name, c.summary, c.run ? "" : " (not in this build yet)");
  std::fprintf(out,
               "\nData: settings in $XDG_CONFIG_HOME/KLMobile, caches and the upload queue in "
               "$XDG_CACHE_HOME/KLMobile,\nthe photo being edited in $XDG_DATA_HOME/KLMobile/Edit.\n");
}

const Command* find(const std::string& name) {
  for (const Command& c : commands())
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    printError("the window is not in this build yet; use a command (klmobile --help lists them)");
    return kExitFailure;
  }
  const std::string& first = args[0];
  if (first == "--help" || first == "-h" || first == "help") {
    printUsage(stdout);
    return kExitSuccess;
  }
  if (first == "--version") {
    std::printf("%s\n", KLMOBILE_APP_VERSION);
    return kExitSuccess;
  }
  const Command* command = find(first);
  if (!command) {
    printError("unknown command '" + first + "'; klmobile --help lists the commands");
    return kExitUsage;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  bool wantsHelp = !rest.empty() && (rest[0] == "--help" || rest[0] == "-h");
  if (wantsHelp) {
    // A synopsis may go on with details after its first line; they follow the summary.
    const std::string synopsis = command->synopsis;
    const size_t lineEnd = synopsis.find('\n');
    std::printf("usage: klmobile %s %s\n  %s\n", command->name, synopsis.substr(0, lineEnd).c_str(),
                command->summary);
    if (lineEnd != std::string::npos) std::fputs(synopsis.substr(lineEnd + 1).c_str(), stdout);
    if (!command->run) std::printf("  (not in this build yet)\n");
    return kExitSuccess;
  }
  if (!command->run) {
    printError(std::string("'") + command->name + "' is not in this build yet");
    return kExitFailure;
  }
  return command->run(rest);
}
