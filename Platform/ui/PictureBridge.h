#pragma once

// Pictures on the screen: gfx::Image (A, R, G, B bytes, premultiplied) as a QImage, turned upright
// by its orientation tag where a plain picture is wanted.

#include <QImage>
#include <QTransform>

#include "Platform/gfx/Image.h"

namespace ui {

// The stored pixels (orientation tag not applied) as Format_ARGB32_Premultiplied, or Grayscale8 for
// gray pictures. Reuses `into` when it has the right size and format.
QImage toQImage(const gfx::Image& image, QImage into = {});

// The map from the stored pixels' coordinates (width × height, y down) to the upright picture's, for
// the image's orientation tag.
QTransform uprightTransform(const gfx::Image& image);

// The picture as it is to be seen: the stored pixels turned and mirrored by its tag.
QImage toUprightQImage(const gfx::Image& image);

}  // namespace ui
