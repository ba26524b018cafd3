#pragma once

// upload and queue: photos into the persistent upload queue and out to the account, and the queue
// itself listed, resumed, or emptied.

#include <string>
#include <vector>

#include "Platform/base/ArgsParser.h"

namespace klmobile {

// klmobile upload FILE... [--album ID] [--caption TEXT] [--no-wait]
int runUpload(base::ArgsParser& parser, const std::vector<std::string>& args);
// klmobile queue [--resume | --cancel N | --clear]
int runQueue(base::ArgsParser& parser, const std::vector<std::string>& args);

}  // namespace klmobile
