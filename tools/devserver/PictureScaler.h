#pragma once

// Scales a picture so that its longer side has a given length: an average over whole blocks of pixels
// brings it down to between one and two times the target, then bilinear filtering makes the exact size.

#include "Platform/gfx/Image.h"

namespace devserver {

// The image at its new size (Argb32, same orientation tag); longerSide is at least 1.
gfx::ImageRef scaleToLongerSide(const gfx::Image& image, int longerSide);

}  // namespace devserver
