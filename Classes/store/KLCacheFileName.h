#pragma once

// File names for identifiers that come from the service. An id made only of letters, digits, "-",
// "_" and "." (not leading) is its own file name, so the cache files of plain ids keep their names.
// Any other id ("/", "..", NUL, control characters, a leading dot, "%", other bytes) has every such
// byte written as "%XX": the name stays inside its folder, is the same for the same id, and decodes
// back to the id.

#include <optional>
#include <string>
#include <string_view>

// The file name for id; nullopt for an empty id or one whose name would be longer than a file
// name may be (such a picture is simply not cached).
std::optional<std::string> KLCacheFileName(std::string_view id);
// The id a name was made from; nullopt when the name is not one KLCacheFileName makes.
std::optional<std::string> KLCacheIDFromFileName(std::string_view name);
