#pragma once

// The large seed's library, for benchmarks and for scrolling long lists: 500 albums (titles
// "Album 001" to "Album 499" and "Thousand"), the album "Thousand" holding 1,000 small photos
// (captions "Photo 0001" to "Photo 1000"), every other album empty.

#include <cstdint>

#include "tools/devserver/Service.h"

namespace devserver {

inline constexpr int kLargeSeedAlbums = 500;
inline constexpr int kLargeSeedPhotos = 1000;

void addLargeLibrary(Service& service, int64_t accountID);

}  // namespace devserver
