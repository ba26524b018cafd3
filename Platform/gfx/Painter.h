#pragma once

// The compositing step behind the drawing context: one source (a colour, a clearing, a pixman
// gradient, an image placed at whole pixels or transformed) painted through shape coverage × clip ×
// global alpha into the buffer, in a blend mode. Our own row loops (PixelKernels.h) serve what they
// can; pixman does the rest. Internal to the drawing layer.

#include <pixman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Platform/gfx/Context.h"
#include "Platform/gfx/Gradient.h"
#include "Platform/gfx/Image.h"
#include "Platform/gfx/Rasterizer.h"

namespace gfx::detail {

using raster::Affine;
using raster::Coverage;
using raster::IntRect;

// The clip in device pixels: nothing outside `bounds` paints; inside, `mask` (one byte per pixel
// of bounds, rows of bounds.width()) scales what paints, or everything paints when it is null.
struct Clip {
  IntRect bounds;
  std::shared_ptr<const std::vector<uint8_t>> mask;
  uint8_t at(int x, int y) const {
    return mask ? (*mask)[size_t(y - bounds.y0) * bounds.width() + (x - bounds.x0)] : 255;
  }
};

// An owned pixman image, with the pixel copy it may be made over.
struct PixmanRef {
  pixman_image_t* image = nullptr;
  std::unique_ptr<uint8_t[]> storage;
  PixmanRef() = default;
  PixmanRef(PixmanRef&& o) noexcept : image(std::exchange(o.image, nullptr)), storage(std::move(o.storage)) {}
  PixmanRef& operator=(PixmanRef&& o) noexcept {
    std::swap(image, o.image);
    std::swap(storage, o.storage);
    return *this;
  }
  ~PixmanRef() {
    if (image) pixman_image_unref(image);
  }
};

// What paints: a solid colour, a pixman source (gradient or transformed image), a clearing, or an
// image placed at whole-pixel offsets (the case our own loops serve).
struct Paint {
  enum class Kind { Solid, Pixman, Clear, PlacedImage, TransformedImage } kind = Kind::Solid;
  uint32_t pixel = 0;                // Solid: premultiplied A,R,G,B word
  pixman_image_t* source = nullptr;  // Pixman: sampled at device pixel centres
  const Image* image = nullptr;      // PlacedImage: pixel (u, v) lands on device (u + dx, v + dy)
  int dx = 0, dy = 0;
  Affine deviceToImage;  // TransformedImage: device pixel centres to image coordinates
  bool exact = false;    // TransformedImage: every device pixel centre lands on a pixel centre
};

struct Target {
  uint8_t* data;
  int width, height;
  size_t stride;
  PixelFormat format;
};

void paint(const Target& target, const Paint& paint, const Coverage& shape, const Clip& clip, float alpha,
           BlendMode mode);

// The image's pixels as a pixman source: Argb32 as b8g8r8a8 (bytes A,R,G,B), Gray8 as opaque colour
// (asMask false) or as an a8 coverage (asMask true). Copies only when the layout needs it.
//
// `colourLabel` names 32-bit pixels to pixman. It is b8g8r8a8, the truth; where pixman only moves and
// filters pixels (SRC, the same arithmetic on all four bytes) a8r8g8b8 gives the same bytes through
// pixman's SIMD paths, which exist for that layout only.
PixmanRef pixmanSource(const Image& image, bool asMask, pixman_format_code_t colourLabel = PIXMAN_b8g8r8a8);
// Sets `deviceToSource` on a pixman image; false when pixman cannot represent it.
bool setTransform(pixman_image_t* image, const Affine& deviceToSource);
// Entries within a hair of a whole number become that number, so that transforms built from
// quarter turns and float sums map pixel centres exactly.
Affine snapped(Affine m);
std::vector<pixman_gradient_stop_t> pixmanStops(const Gradient& gradient);
bool finite(const Affine& m);
inline size_t align4(size_t n) { return (n + 3) & ~size_t(3); }

}  // namespace gfx::detail
