#pragma once

// albums, photos and get: the signed-in account's albums as a tree, the photos of an album or of the
// whole account, and one rendition of a photo written to a file. Each prints one item per line with
// its id first.

#include <string>
#include <vector>

#include "Platform/base/ArgsParser.h"

namespace klmobile {

int runAlbums(base::ArgsParser& parser, const std::vector<std::string>& args);
int runPhotos(base::ArgsParser& parser, const std::vector<std::string>& args);
int runGet(base::ArgsParser& parser, const std::vector<std::string>& args);

}  // namespace klmobile
