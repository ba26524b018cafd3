#pragma once

// share: an album or a photo of the signed-in account sent by e-mail through the service, as the
// browsing screens' share flow does it (account, profile, then the message).

#include <string>
#include <vector>

#include "Platform/base/ArgsParser.h"

namespace klmobile {

int runShare(base::ArgsParser& parser, const std::vector<std::string>& args);

}  // namespace klmobile
