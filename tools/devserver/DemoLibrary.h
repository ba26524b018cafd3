#pragma once

// The demo account's albums and photos:
//   Landscapes (public), Forest (public), Water (public), Private notes (private), and the group Nature
//   holding Forest and Water. Up to eight photographs are copied from /usr/share/backgrounds/mate/nature
//   (sorted by name) and spread over the albums, Landscapes holding them all; when that folder is
//   missing or empty, six gradient pictures are made instead. Every album with photos has its first
//   photo as cover; the group has Forest's.

#include <cstdint>
#include <string>

#include "tools/devserver/Service.h"

namespace devserver {

inline constexpr const char* kDemoPhotoFolder = "/usr/share/backgrounds/mate/nature";

void addDemoLibrary(Service& service, int64_t accountID, const std::string& photoFolder = kDemoPhotoFolder);

}  // namespace devserver
