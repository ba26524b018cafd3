#include <cstdio>

#include "Platform/base/TerminalText.h"
#include "apps/klmobile/AccountCommands.h"
#include "apps/klmobile/Command.h"
#include "apps/klmobile/ContentCommands.h"
#include "apps/klmobile/EditCommand.h"
#include "apps/klmobile/PresetCommands.h"
#include "apps/klmobile/SettingsCommand.h"
#include "apps/klmobile/ShareCommand.h"
#include "apps/klmobile/UploadCommands.h"

namespace klmobile {

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"edit", "edit a photo and save the result", runEditCommand},
      {"presets", "list the presets", runPresets},
      {"frames", "list the frames", runFrames},
      {"signin", "sign in (password on stdin or $KLMOBILE_PASSWORD)", runSignin},
      {"signup", "create an account", runSignup},
      {"signout", "forget the stored credentials", runSignout},
      {"account", "show the signed-in account", runAccount},
      {"albums", "list the account's albums", runAlbums},
      {"photos", "list the photos of an album or of the account", runPhotos},
      {"get", "download a photo", runGet},
      {"cache", "show the caches' sizes, or empty them with --clear", runCache},
      {"upload", "queue photos and upload them", runUpload},
      {"queue", "list, resume, cancel or clear the upload queue", runQueue},
      {"share", "share by e-mail", runShare},
      {"settings", "show or change the settings", runSettingsCommand},
  };
  return all;
}

// A failure line may carry the service's own words (an error description): it is made safe for the
// terminal as a whole.
void printError(const std::string& message) {
  std::fprintf(stderr, "klmobile: %s\n", base::terminalText(message).c_str());
}

std::optional<int> parseArguments(base::ArgsParser& parser, const std::vector<std::string>& args) {
  auto outcome = parser.parse(args);
  if (!outcome) return usageError(parser, outcome.error().message());
  if (*outcome == base::ArgsParser::Outcome::HelpRequested) {
    std::fputs(parser.helpText().c_str(), stdout);
    return kExitSuccess;
  }
  return std::nullopt;
}

void addOutputOption(base::ArgsParser& parser, std::string& path, const char* valueName, const char* help) {
  parser.addOption(
      path, {.name = "output", .shortName = 'o', .valueName = valueName, .help = help, .required = true},
      base::args::nonEmpty("-o needs a file name"));
}

int usageError(const base::ArgsParser& parser, const std::string& problem) {
  std::fprintf(stderr, "%s\n", parser.usageErrorLine(problem).c_str());
  return kExitUsage;
}

}  // namespace klmobile
