#pragma once

// The application's resources (string table, presets, frames, images): a folder found, in order, at
// $KLMOBILE_RESOURCES, beside the running program ("Resources" next to the executable), in the build
// tree, or in the source tree.

#include <optional>
#include <string>
#include <vector>

namespace base::resources {

// The resource folder in use; empty when none exists.
std::string directory();

// The path of the resource "name.type" (type without the dot; empty type: name as it is), looked up in
// the folder and its subfolders; nullopt when there is none.
std::optional<std::string> pathFor(const std::string& name, const std::string& type);

// Every resource whose extension is type, in the folder and its subfolders, sorted by path.
std::vector<std::string> pathsForType(const std::string& type);

}  // namespace base::resources
