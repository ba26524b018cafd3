/*
 * Keeps one pixel buffer in storage_ with a gfx::Context built over it; every path that creates or
 * reshapes the buffer either ends in createContextOver or rebuilds context_ itself, so drawing
 * always addresses the current geometry. Pixel operations pass pixels() to the free functions of
 * KLPixelOperations. Images either copy the buffer or take it over, with ReleaseImageData as the
 * deleter in both cases. detached_ marks a buffer handed to an image, and focusDepth_ counts open
 * lockFocus calls, so destroying, cropping, flipping or detaching can assert that none is open.
 */
#include "Classes/imaging/KLBitmapContext.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "Platform/base/Assert.h"
#include "Platform/gfx/CurrentContext.h"
#include "Platform/gfx/PixelKernels.h"

namespace {

// Rounds up to whole pixels: 10.2 gives 11; 0, a negative length or NaN gives 0, because whole > 0
// fails.
size_t pixelsFor(float length) {
  const double whole = std::ceil(double(length));
  KL_ASSERT(!(whole > INT_MAX));  // also excludes +inf
  return whole > 0 ? size_t(whole) : 0;
}

}  // namespace

KLBitmapContext::KLBitmapContext(gfx::Size size, int depth) { createContext(size, depth); }

KLBitmapContext::~KLBitmapContext() { destroyContext(); }

std::unique_ptr<KLBitmapContext> KLBitmapContext::bitmapContextWithSize(gfx::Size size, int depth) {
  return std::make_unique<KLBitmapContext>(size, depth);
}

base::ErrorOr<std::unique_ptr<KLBitmapContext>> KLBitmapContext::bitmapContextWithPath(
    const std::string& path) {
  KL_TRY(KLRawBitmap bitmap, ReadRawBitmapFile(path));
  return bitmapContextWithRawBitmap(std::move(bitmap));
}

std::unique_ptr<KLBitmapContext> KLBitmapContext::bitmapContextWithRawBitmap(KLRawBitmap bitmap) {
  KL_ASSERT(bitmap.pixels && (bitmap.bytesPerPixel == 1 || bitmap.bytesPerPixel == 4));
  // The private constructor leaves no buffer; the bitmap's own stride is kept, not re-padded to
  // 16.
  std::unique_ptr<KLBitmapContext> result(new KLBitmapContext());
  result->createContextOver(std::move(bitmap.pixels), bitmap.width, bitmap.height, bitmap.bytesPerRow,
                            bitmap.bytesPerPixel == 4 ? gfx::PixelFormat::Argb32 : gfx::PixelFormat::Gray8);
  return result;
}

std::unique_ptr<KLBitmapContext> KLBitmapContext::bitmapContextWithGrayscaleContext(
    const KLBitmapContext& source) {
  auto gray = std::make_unique<KLBitmapContext>(source.size(), 8);
  // Only a 32-bit source takes the banded path; an 8-bit source, or fast paths switched off, is
  // drawn from a copied image.
  if (source.format_ == gfx::PixelFormat::Argb32 && gfx::kernels::fastPathsEnabled()) {
    // What drawing the picture into the blank gray context leaves, in bands on the shared threads and
    // without a copy of the picture.
    GrayFromPixels(gray->pixels(), source.pixels());
    return gray;
  }
  gfx::ImageRef image = source.copyImage();
  gray->context().drawImage(gfx::Rect(0, 0, float(source.width_), float(source.height_)), *image);
  return gray;
}

std::unique_ptr<KLBitmapContext> KLBitmapContext::copy() const {
  KL_ASSERT(!detached_);
  // The source stride is kept, so padding bytes are copied and the geometry matches exactly.
  KLPixelStorage storage = AllocatePixels(height_ * bytesPerRow_);
  if (!storage) throw std::bad_alloc();
  std::memcpy(storage.get(), storage_.get(), height_ * bytesPerRow_);
  std::unique_ptr<KLBitmapContext> result(new KLBitmapContext());
  result->createContextOver(std::move(storage), width_, height_, bytesPerRow_, format_);
  return result;
}

void KLBitmapContext::createContext(gfx::Size size, int depth) {
  KL_ASSERT(depth == 32 || depth == 8);
  const size_t width = pixelsFor(size.width), height = pixelsFor(size.height);
  const size_t bytesPerPixel = depth / 8;
  // Example: width 10 is 40 bytes at depth 32, padded to 48; at depth 8 it is 10, padded to 16.
  const size_t bytesPerRow = (width * bytesPerPixel + 15) / 16 * 16;
  KLPixelStorage storage = AllocatePixels(height * bytesPerRow);
  if (!storage) throw std::bad_alloc();
  createContextOver(std::move(storage), width, height, bytesPerRow,
                    depth == 32 ? gfx::PixelFormat::Argb32 : gfx::PixelFormat::Gray8);
}

void KLBitmapContext::createContextOver(KLPixelStorage storage, size_t width, size_t height,
                                        size_t bytesPerRow, gfx::PixelFormat format) {
  storage_ = std::move(storage);
  width_ = width;
  height_ = height;
  bytesPerRow_ = bytesPerRow;
  format_ = format;
  // Clearing detached_ here is what lets resizeTo give a detached context a new buffer.
  detached_ = false;
  context_ = std::make_unique<gfx::Context>(storage_.get(), int(width), int(height), bytesPerRow, format);
}

void KLBitmapContext::destroyContext() {
  // While focus is locked, the current-context stack still holds a pointer to the context reset
  // here.
  KL_ASSERT(focusDepth_ == 0);
  context_.reset();
  storage_.reset();
}

KLPixelBuffer KLBitmapContext::pixels() const {
  KL_ASSERT(!detached_);
  return {storage_.get(), width_, height_, bytesPerRow_, bytesPerPixel()};
}

gfx::Context& KLBitmapContext::context() {
  KL_ASSERT(!detached_ && context_);
  return *context_;
}

gfx::Context& KLBitmapContext::lockFocus() {
  gfx::Context& c = context();
  gfx::pushCurrentContext(&c);
  ++focusDepth_;
  return c;
}

void KLBitmapContext::unlockFocus() {
  // Unlocks must mirror locks: a context locked on top of this one must be unlocked first.
  KL_ASSERT(focusDepth_ > 0 && gfx::currentContext() == context_.get());
  gfx::popCurrentContext();
  --focusDepth_;
}

void KLBitmapContext::flip() {
  gfx::Context& c = context();
  // Translate, then scale: a point at y lands at height - y, so y = 0 becomes the top edge.
  c.translate(0, float(height_));
  c.scale(1, -1);
}

void KLBitmapContext::resizeTo(gfx::Size size) {
  // A detached or contextless context is rebuilt even at equal size; the float comparison means a
  // size of 10.5 never equals the 11 pixels made for it, so it is rebuilt each time.
  if (context_ && !detached_ && float(width_) == size.width && float(height_) == size.height) return;
  const int depth = this->depth();
  destroyContext();
  createContext(size, depth);
}

void KLBitmapContext::flipPixels(bool horizontally, bool vertically) {
  KL_ASSERT(focusDepth_ == 0);
  FlipPixels(pixels(), horizontally, vertically);
  // A fresh context drops any transform set on the old one, such as flip().
  context_ = std::make_unique<gfx::Context>(storage_.get(), int(width_), int(height_), bytesPerRow_, format_);
}

bool KLBitmapContext::cropToRect(const gfx::Rect& rect) {
  KL_ASSERT(!detached_ && focusDepth_ == 0);
  // The cut gfx::Image makes, over our own pixels without a copy.
  const gfx::ImageRef whole =
      gfx::Image::wrap(nullptr, storage_.get(), layout(), gfx::Orientation::Up, false);
  // An empty cut gives null; otherwise the cut's data points into our buffer, and its byte offset
  // yields the top row and the left byte.
  const gfx::ImageRef cut = whole->cropped(rect);
  if (!cut) return false;
  const size_t offset = size_t(cut->data() - storage_.get());
  // Example: stride 48, 32-bit, cut at x 2, y 3: offset 3*48 + 8 = 152, so top 3, leftBytes 8.
  const size_t top = offset / bytesPerRow_, leftBytes = offset % bytesPerRow_;
  const size_t width = size_t(cut->width()), height = size_t(cut->height());
  const size_t rowBytes = width * bytesPerPixel();
  const size_t bytesPerRow = (rowBytes + 15) / 16 * 16;  // as a new context of that size has
  // Rows move towards the start of the buffer, each to where no later row is read from.
  uint8_t* const data = storage_.get();
  // The new stride never exceeds the old one, so row y's destination, padding included, ends at
  // (y+1)*bytesPerRow, no later than where row y+1's source starts; memmove covers a row that
  // overlaps its own source.
  for (size_t y = 0; y < height; ++y) {
    uint8_t* to = data + y * bytesPerRow;
    std::memmove(to, data + (top + y) * bytesPerRow_ + leftBytes, rowBytes);
    // Zeroed padding keeps bytes of the old rows out of copy() and the saved file.
    std::memset(to + rowBytes, 0, bytesPerRow - rowBytes);
  }
  // The allocation keeps its full size; only the recorded geometry shrinks.
  width_ = width;
  height_ = height;
  bytesPerRow_ = bytesPerRow;
  context_ = std::make_unique<gfx::Context>(storage_.get(), int(width_), int(height_), bytesPerRow_, format_);
  return true;
}

gfx::Image::Layout KLBitmapContext::layout() const {
  return {int(width_), int(height_), bytesPerRow_, format_};
}

gfx::ImageRef KLBitmapContext::copyImage() const {
  KL_ASSERT(!detached_);
  const size_t bytes = height_ * bytesPerRow_;
  KLPixelStorage copy = AllocatePixels(bytes);
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy.get(), storage_.get(), bytes);
  const uint8_t* pixels = copy.get();
  // The deleter frees the copy with ReleaseImageData and its byte count, as for detachImage's
  // buffer.
  std::shared_ptr<const void> owner(copy.release(),
                                    [bytes](const void* data) { ReleaseImageData(nullptr, data, bytes); });
  return gfx::Image::wrap(std::move(owner), pixels, layout(), gfx::Orientation::Up,
                          format_ == gfx::PixelFormat::Gray8);
}

gfx::ImageRef KLBitmapContext::detachImage() {
  KL_ASSERT(!detached_ && focusDepth_ == 0);
  const size_t bytes = height_ * bytesPerRow_;
  // The drawing context goes before the buffer is handed over, so nothing draws into pixels the
  // image now owns; width, height and format stay for layout() below.
  context_.reset();
  detached_ = true;
  const uint8_t* pixels = storage_.get();
  std::shared_ptr<const void> owner(storage_.release(),
                                    [bytes](const void* data) { ReleaseImageData(nullptr, data, bytes); });
  return gfx::Image::wrap(std::move(owner), pixels, layout(), gfx::Orientation::Up,
                          format_ == gfx::PixelFormat::Gray8);
}

base::ErrorOr<void> KLBitmapContext::save(const std::string& path) const {
  KL_ASSERT(!detached_);
  return WriteRawBitmapFile(path, pixels());
}

// --- Pixel operations

void KLBitmapContext::applyLUT(const uint8_t table[256]) { ApplyLUT(pixels(), table); }

void KLBitmapContext::applyLUT(const KLPixel32 table[256], const KLBitmapContext& source) {
  ApplyLUTFromGray(pixels(), table, source.pixels());
}

void KLBitmapContext::applyColorMatrix(const double matrix[20]) { ApplyColorMatrix(pixels(), matrix); }

void KLBitmapContext::applyContrast(float amount) { ApplyContrast(pixels(), amount); }

// In place: this context is both the source and the destination of the blur.
bool KLBitmapContext::applyBoxBlur(float blur, float scale) { return applyBoxBlur(blur, scale, *this); }

bool KLBitmapContext::applyBoxBlur(float blur, float scale, const KLBitmapContext& source) {
  return ApplyBoxBlur(pixels(), blur, scale, source.pixels());
}

bool KLBitmapContext::blendBoxBlur(float blur, float scale, const KLBlurBlend& blend) {
  return BlendBoxBlur(pixels(), blur, scale, blend);
}

void KLBitmapContext::applyDifference(const KLBitmapContext& other) {
  ApplyDifference(pixels(), other.pixels());
}

void KLBitmapContext::replaceValueFromMask(const KLBitmapContext& mask) {
  ReplaceValueFromMask(pixels(), mask.pixels());
}

void KLBitmapContext::buildHistogram(uint32_t counts[256]) const { BuildHistogram(pixels(), counts); }
