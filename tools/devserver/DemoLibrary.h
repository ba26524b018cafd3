#pragma once

// The demo account's albums and photos:
//   Landscapes (public), Forest (public), Water (public), Private notes (private), and the group Nature
//   holding Forest and Water. Up to eight JPEG photographs are copied from the photo folder (sorted by
//   name) and spread over the albums, Landscapes holding them all; when the folder is missing or holds
//   no JPEG files, six gradient pictures are made instead. Every album with photos has its first
//   photo as cover; the group has Forest's.

#include <cstdint>
#include <string>

#include "tools/devserver/Service.h"

namespace devserver {

void addDemoLibrary(Service& service, int64_t accountID, const std::string& photoFolder);

}  // namespace devserver
