#pragma once

#include <string>
#include <vector>

#include "Platform/base/ArgsParser.h"

namespace klmobile {

// klmobile settings [KEY [VALUE | --reset]]: the settings screen's switches on the command line.
int runSettingsCommand(base::ArgsParser& parser, const std::vector<std::string>& args);

}  // namespace klmobile
