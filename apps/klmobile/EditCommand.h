#pragma once

#include <string>
#include <vector>

#include "Platform/base/ArgsParser.h"

namespace klmobile {

// klmobile edit IN -o OUT [--op NAME=VALUE]... [--preset ID] [--frame ID] [--quality Q]: the editing
// screen without the screen. Opens a JPEG or PNG photo upright, applies the operations in order, then
// the preset's, then the frame, renders the full-size result as saving does and writes it as JPEG, PNG
// or rbmp by OUT's extension.
int runEditCommand(base::ArgsParser& parser, const std::vector<std::string>& args);

}  // namespace klmobile
