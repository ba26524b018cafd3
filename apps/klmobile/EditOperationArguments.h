#pragma once

// The --op arguments of `klmobile edit`: NAME or NAME=VALUE turned into an edit operation, with each
// value checked against the range the operation is meant for.

#include <memory>
#include <string>

#include "Classes/editing/KLEditOperation.h"
#include "Platform/gfx/Geometry.h"

namespace klmobile {

struct ParsedOperation {
  std::unique_ptr<KLEditOperation> operation;  // nullptr when refused
  std::string error;                           // why it was refused, naming the argument
};

ParsedOperation parseEditOperation(const std::string& argument);

// One line per operation: its form and what its value means.
std::string editOperationHelp();

// The largest picture an edit may produce (as large as the decoder reads).
inline constexpr float kLargestEditSide = 32767;
inline constexpr double kLargestEditPixels = 100'000'000;

// Checks an operation against the picture it will be applied to (`before`, the size after the
// operations ahead of it): a crop must overlap the picture and no result may be larger than the
// limits above. Empty when it fits; otherwise why not, naming the argument as given ("--op crop=...",
// "--preset Film").
std::string checkOperationFits(const KLEditOperation& operation, const std::string& argument,
                               gfx::Size before);

}  // namespace klmobile
