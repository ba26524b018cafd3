#pragma once

// Pictures shipped with the application, loaded straight from the resource folder.

#include <string>

#include "Platform/gfx/Image.h"

// The resource fileName ("name.png": base name and extension) decoded from its file, with no shared
// cache; nullptr when there is no such resource or it cannot be decoded.
gfx::ImageRef klUncachedImageNamed(const std::string& fileName);
