#pragma once

// Drawing pictures upright, scaling and thumbnails, and the HSV colour conversion. All rendering goes
// through 32-bit KLBitmapContexts. The functions keep no state and may run on any thread.
//
// Orientation tags (gfx::Orientation) say how the stored pixels are turned to be seen upright; an
// image's size() is its upright size. Every function here that renders produces an upright picture
// (tag Up).

#include <cstdint>
#include <memory>

#include "Classes/imaging/KLBitmapContext.h"
#include "Platform/gfx/Context.h"
#include "Platform/gfx/Image.h"

// h in sector units (0 <= h < 6, one unit per 60 degrees), s and v in 0..1; r, g, b in 0..1.
void ConvertHSVToRGB(float h, float s, float v, float* r, float* g, float* b);

// Draws the image upright over the whole of the context (under its current transform, which is
// expected to be the initial y-up one).
void DrawImageInContext(const gfx::Image& image, KLBitmapContext& context);
// Draws the image upright into rect of the context's user space, y growing upwards.
void DrawImageUprightInRect(gfx::Context& context, const gfx::Image& image, const gfx::Rect& rect);
// The same for a flipped user space (top-left origin, y growing downwards), as after
// KLBitmapContext::flip().
void DrawImageUprightInFlippedRect(gfx::Context& context, const gfx::Image& image, const gfx::Rect& rect);

// A new 32-bit context of the image's size with the image drawn upright into it.
std::unique_ptr<KLBitmapContext> CreateContextWithImage(const gfx::Image& image);

// The image scaled by factor: ceil(factor × width) × ceil(factor × height) (a side of at most 1 pixel
// stays 1). No image gives none; factor 1 gives the image itself.
gfx::ImageRef ScaleImage(const gfx::ImageRef& image, float factor);
// The image scaled, up or down, so that its longer side is longestSide pixels and the other keeps the
// proportion (rounded up). No image gives none; the image itself when the longer side already fits.
gfx::ImageRef ResizeImage(const gfx::ImageRef& image, uint32_t longestSide);
// The same picture re-rendered with the Up tag; an Up image is returned as it is.
gfx::ImageRef NormalizeImage(const gfx::ImageRef& image);

// A 32-bit side × side context with a top-left origin, for CreateSquareThumbnailImageWithContext.
std::unique_ptr<KLBitmapContext> CreateSquareThumbnailContext(uint32_t side);
// The centre square of the image (the longer side's excess cut equally from both ends) scaled to
// side × side pixels, rendered into the prepared context and copied into a new image.
gfx::ImageRef CreateSquareThumbnailImageWithContext(KLBitmapContext& context, const gfx::Image& image,
                                                    uint32_t side);
// The same with a context of its own. No image gives none.
gfx::ImageRef CreateSquareThumbnailImage(const gfx::ImageRef& image, uint32_t side);
