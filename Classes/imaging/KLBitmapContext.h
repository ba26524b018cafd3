#pragma once

// KLBitmapContext: the one raster surface of the image engine. An owned, zero-filled pixel buffer
// with a drawing context over it, in one of two formats chosen by depth:
//
//   32: 4 bytes per pixel, in memory A, R, G, B, colour premultiplied by alpha
//    8: 1 byte per pixel, gray, no alpha
//
// Rows are padded to a multiple of 16 bytes. The drawing context starts with its origin at the
// bottom-left corner and y growing upwards (memory row 0 is the top row); flip() turns that into a
// top-left origin. Besides drawing, a context turns into an immutable image (copyImage, or
// detachImage which hands over the buffer itself), reads and writes the raw bitmap file, and runs
// the pixel operations that adjustments are built from.
//
// A context has no lock: one thread uses it at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "Classes/imaging/KLPixelBuffer.h"
#include "Classes/imaging/KLPixelOperations.h"
#include "Classes/imaging/KLRawBitmapFile.h"
#include "Platform/gfx/Context.h"
#include "Platform/gfx/Geometry.h"
#include "Platform/gfx/Image.h"

class KLBitmapContext {
 public:
  // A zero-filled context of ceil(width) x ceil(height) pixels (negative sizes count as 0); depth 32
  // or 8 (anything else is a programming error). Throws std::bad_alloc when the memory cannot be had.
  explicit KLBitmapContext(gfx::Size size, int depth = 32);
  ~KLBitmapContext();
  KLBitmapContext(const KLBitmapContext&) = delete;
  KLBitmapContext& operator=(const KLBitmapContext&) = delete;

  static std::unique_ptr<KLBitmapContext> bitmapContextWithSize(gfx::Size size, int depth = 32);
  // Loads a raw bitmap file; an Error when it cannot be read or is not a valid file (see
  // KLRawBitmapFile.h).
  static base::ErrorOr<std::unique_ptr<KLBitmapContext>> bitmapContextWithPath(const std::string& path);
  // A context over a bitmap read from a file or memory.
  static std::unique_ptr<KLBitmapContext> bitmapContextWithRawBitmap(KLRawBitmap bitmap);
  // An 8-bit context of the source's size with the source's picture drawn into it in gray.
  static std::unique_ptr<KLBitmapContext> bitmapContextWithGrayscaleContext(const KLBitmapContext& source);
  // A deep copy: same geometry, format and bytes (padding included).
  std::unique_ptr<KLBitmapContext> copy() const;

  gfx::Size size() const { return {float(width_), float(height_)}; }
  size_t width() const { return width_; }
  size_t height() const { return height_; }
  size_t bytesPerRow() const { return bytesPerRow_; }
  size_t bytesPerPixel() const { return format_ == gfx::PixelFormat::Argb32 ? 4 : 1; }
  int depth() const { return int(8 * bytesPerPixel()); }
  uint8_t* data() const { return storage_.get(); }
  KLPixelBuffer pixels() const;
  bool isDetached() const { return detached_; }

  // The drawing context, for direct drawing.
  gfx::Context& context();
  // Makes the drawing context the calling thread's current one (gfx::currentContext) and returns
  // it; unlockFocus() makes the previous one current again. Calls nest.
  gfx::Context& lockFocus();
  void unlockFocus();
  // Top-left origin, y growing downwards: translate by (0, height) and scale by (1, -1).
  void flip();

  // Nothing when width and height already equal size; otherwise a new zero-filled buffer of
  // ceil(size) and the same depth (the contents are lost).
  void resizeTo(gfx::Size size);

  // Mirrors the picture in place (FlipPixels); the drawing context starts afresh, as after resizeTo.
  void flipPixels(bool horizontally, bool vertically);
  // Keeps only the part of the picture inside `rect`, rounded out to whole pixels and clamped to the
  // picture (as gfx::Image::cropped cuts), moved to the top-left of the same buffer; the drawing
  // context starts afresh over it. An empty cut leaves everything as it is and returns false.
  bool cropToRect(const gfx::Rect& rect);

  // An image over a private copy of the buffer; the context stays usable.
  gfx::ImageRef copyImage() const;
  // An image over the buffer itself, which from now on belongs to the image. The context must not be
  // used afterwards except to be destroyed or given a new buffer by resizeTo().
  gfx::ImageRef detachImage();

  // Writes the raw bitmap file; an Error when it cannot be written.
  base::ErrorOr<void> save(const std::string& path) const;

  // --- Pixel operations, in place (see KLPixelOperations.h for the arithmetic).
  void applyLUT(const uint8_t table[256]);
  void applyLUT(const KLPixel32 table[256], const KLBitmapContext& source);
  void applyColorMatrix(const double matrix[20]);
  void applyContrast(float amount);
  // False, with the pixels unchanged, when the working memory cannot be had.
  bool applyBoxBlur(float blur, float scale);
  bool applyBoxBlur(float blur, float scale, const KLBitmapContext& source);
  // The blur handed row by row to `blend` beside the unblurred row (BlendBoxBlur).
  bool blendBoxBlur(float blur, float scale, const KLBlurBlend& blend);
  void applyDifference(const KLBitmapContext& other);
  void replaceValueFromMask(const KLBitmapContext& mask);
  void buildHistogram(uint32_t counts[256]) const;

 private:
  KLBitmapContext() = default;
  void createContext(gfx::Size size, int depth);
  void createContextOver(KLPixelStorage storage, size_t width, size_t height, size_t bytesPerRow,
                         gfx::PixelFormat format);
  void destroyContext();
  gfx::Image::Layout layout() const;

  KLPixelStorage storage_;
  std::unique_ptr<gfx::Context> context_;
  size_t width_ = 0;
  size_t height_ = 0;
  size_t bytesPerRow_ = 0;
  gfx::PixelFormat format_ = gfx::PixelFormat::Argb32;
  int focusDepth_ = 0;
  bool detached_ = false;
};
