#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Classes/editing/KLEditOperation.h"
#include "Platform/base/ArgsParser.h"
#include "Platform/base/ErrorOr.h"

namespace klmobile {

// klmobile presets / klmobile frames: one line each, largest priority first: the identifier (the
// file name without extension), two spaces, the display name.
int runPresets(base::ArgsParser& parser, const std::vector<std::string>& args);
int runFrames(base::ArgsParser& parser, const std::vector<std::string>& args);

// The operations of the preset, or the frame operation of the frame, named by identifier; an Error
// saying why not (no such preset or frame, or a file that cannot be used).
base::ErrorOr<std::vector<std::unique_ptr<KLEditOperation>>> presetOperations(const std::string& identifier);
base::ErrorOr<std::unique_ptr<KLEditOperation>> frameOperation(const std::string& identifier);

}  // namespace klmobile
