#pragma once

#include <string>
#include <vector>

namespace klmobile {

// klmobile edit IN -o OUT [--op NAME=VALUE]... [--quality Q]: the editing screen without the screen.
// Opens a JPEG or PNG photo upright, applies the operations in order, renders the full-size result as
// saving does and writes it as JPEG, PNG or rbmp by OUT's extension.
int runEditCommand(const std::vector<std::string>& args);

// The arguments for `klmobile edit --help`, with the operations, one per line.
const char* editCommandSynopsis();

}  // namespace klmobile
