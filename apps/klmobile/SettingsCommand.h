#pragma once

#include <string>
#include <vector>

namespace klmobile {

// klmobile settings [KEY [VALUE | --reset]]: the settings screen's switches on the command line.
int runSettingsCommand(const std::vector<std::string>& args);

}  // namespace klmobile
