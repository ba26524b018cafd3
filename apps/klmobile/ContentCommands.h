#pragma once

// albums, photos and get: the signed-in account's albums as a tree, the photos of an album or of the
// whole account, and one rendition of a photo written to a file. Each prints one item per line with
// its id first. They answer through the stores: from the caches when these hold the answer (a
// picture from disk is revalidated), from the service otherwise; when the service cannot be reached
// they answer from the caches and say so once on stderr. cache shows or empties the caches.

#include <string>
#include <vector>

#include "Platform/base/ArgsParser.h"

namespace klmobile {

int runAlbums(base::ArgsParser& parser, const std::vector<std::string>& args);
int runPhotos(base::ArgsParser& parser, const std::vector<std::string>& args);
int runGet(base::ArgsParser& parser, const std::vector<std::string>& args);
int runCache(base::ArgsParser& parser, const std::vector<std::string>& args);

}  // namespace klmobile
