#include <cstdio>

#include "apps/klmobile/AccountCommands.h"
#include "apps/klmobile/Command.h"
#include "apps/klmobile/ContentCommands.h"
#include "apps/klmobile/EditCommand.h"
#include "apps/klmobile/SettingsCommand.h"
#include "apps/klmobile/ShareCommand.h"

namespace klmobile {

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"edit", editCommandSynopsis(), "edit a photo and save the result", runEditCommand},
      {"presets", "", "list the presets", nullptr},
      {"frames", "", "list the frames", nullptr},
      {"signin", "[--server HOST[:PORT]] --user EMAIL [--accept-terms]",
       "sign in (password on stdin or $KLMOBILE_PASSWORD)", runSignin},
      {"signup", "--first-name F --last-name L --email E --personal-url U [--receive-email] [--server ...]",
       "create an account", runSignup},
      {"signout", "", "forget the stored credentials", runSignout},
      {"account", "", "show the signed-in account", runAccount},
      {"albums", "", "list the account's albums", runAlbums},
      {"photos", "[ALBUM_ID]", "list the photos of an album or of the account", runPhotos},
      {"get", "ASSET_ID --size 64|480|1024 -o FILE", "download a photo", runGet},
      {"upload", "FILE... [--album ID] [--caption TEXT]", "queue photos for upload", nullptr},
      {"queue", "[--resume|--clear]", "show, resume or clear the upload queue", nullptr},
      {"share", "(--album ID | --asset ID) --to ADDR[,ADDR...] [--message TEXT]", "share by e-mail",
       runShare},
      {"settings", "[KEY [VALUE | --reset]]", "show or change the settings", runSettingsCommand},
  };
  return all;
}

void printError(const std::string& message) { std::fprintf(stderr, "klmobile: %s\n", message.c_str()); }

}  // namespace klmobile
