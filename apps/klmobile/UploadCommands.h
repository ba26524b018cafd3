#pragma once

// upload and queue: photos into the persistent upload queue and out to the account, and the queue
// itself listed, resumed, or emptied.

#include <string>
#include <vector>

#include "Platform/base/ArgsParser.h"

class KLUploadQueue;

namespace klmobile {

// klmobile upload FILE... [--album ID] [--caption TEXT] [--no-wait]
int runUpload(base::ArgsParser& parser, const std::vector<std::string>& args);
// klmobile queue [--resume | --cancel ID | --clear]
int runQueue(base::ArgsParser& parser, const std::vector<std::string>& args);

// The photos still waiting in queue, one line each ("ID  NAME  \"CAPTION\""), for messages.
std::vector<std::string> pendingUploadLines(const KLUploadQueue& queue);

}  // namespace klmobile
