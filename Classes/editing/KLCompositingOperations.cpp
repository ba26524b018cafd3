#include "Classes/editing/KLCompositingOperations.h"

#include <algorithm>
#include <cmath>

#include "Classes/editing/KLGeometryHelpers.h"
#include "Classes/imaging/KLGraphics.h"
#include "Platform/gfx/Gradient.h"

namespace {

gfx::Rect wholeContext(const KLBitmapContext& context) {
  return {0, 0, float(context.width()), float(context.height())};
}

std::vector<std::unique_ptr<KLEditOperation>> copyAll(
    const std::vector<std::unique_ptr<KLEditOperation>>& operations) {
  std::vector<std::unique_ptr<KLEditOperation>> copies;
  copies.reserve(operations.size());
  for (const auto& operation : operations) copies.push_back(operation->copy());
  return copies;
}

}  // namespace

// --- Group

KLGroupOperation::KLGroupOperation(const KLGroupOperation& other) : operations_(copyAll(other.operations_)) {}

void KLGroupOperation::setOperations(std::vector<std::unique_ptr<KLEditOperation>> operations) {
  std::erase(operations, nullptr);
  operations_ = std::move(operations);
}

void KLGroupOperation::apply(KLBitmapContext& context, float scale) {
  for (const auto& operation : operations_) operation->apply(context, scale);
}

void KLGroupOperation::applyFinal(KLBitmapContext& context, float scale) {
  for (const auto& operation : operations_) operation->applyFinal(context, scale);
}

gfx::Size KLGroupOperation::applyToSize(gfx::Size size) const {
  for (const auto& operation : operations_) size = operation->applyToSize(size);
  return size;
}

std::unique_ptr<KLEditOperation> KLGroupOperation::copy() const {
  return std::make_unique<KLGroupOperation>(*this);
}

// --- Composite

void KLCompositeOperation::apply(KLBitmapContext& context, float scale) {
  gfx::Context& drawing = context.context();
  drawing.save();
  drawing.setAlpha(opacity_);
  drawing.setBlendMode(blendMode_);
  if (color_) {
    drawing.setFillColor(*color_);
    drawing.fillRect(wholeContext(context));
  }
  if (image_) {
    if (compositeMode_ == KLCompositeMode::Fill)
      fillImage(image_, context, scale);
    else
      tileImage(image_, context, scale);
  }
  drawing.restore();
}

void KLCompositeOperation::fillImage(const gfx::ImageRef& image, KLBitmapContext& context, float) {
  // Stretched over the whole picture whatever the scale: drawing the image itself spares a scaled copy.
  DrawImageUprightInRect(context.context(), *image, wholeContext(context));
}

void KLCompositeOperation::tileImage(const gfx::ImageRef& image, KLBitmapContext& context, float scale) {
  const gfx::ImageRef tile = ScaleImage(image, scale);
  if (!tile) return;
  const gfx::Size size = tile->size();
  if (!(size.width >= 1) || !(size.height >= 1)) return;
  const unsigned columns = unsigned(std::ceil(double(context.width()) / size.width));
  const unsigned rows = unsigned(std::ceil(double(context.height()) / size.height));
  // Small tiles are first laid side by side into a block of about kTileBlockSide pixels, which is then
  // repeated: a few large draws instead of one per tile, and the same pixels (the tiles stay on whole
  // pixels from the bottom-left corner either way).
  constexpr float kTileBlockSide = 256;
  const unsigned across = std::clamp(unsigned(kTileBlockSide / size.width), 1u, columns);
  const unsigned up = std::clamp(unsigned(kTileBlockSide / size.height), 1u, rows);
  gfx::ImageRef block = tile;
  gfx::Size blockSize = size;
  if (across > 1 || up > 1) {
    blockSize = {float(across) * size.width, float(up) * size.height};
    KLBitmapContext blockContext(blockSize);
    for (unsigned i = 0; i < up; ++i)
      for (unsigned j = 0; j < across; ++j)
        DrawImageUprightInRect(blockContext.context(), *tile,
                               {float(j) * size.width, float(i) * size.height, size.width, size.height});
    block = blockContext.detachImage();
  }
  gfx::Context& drawing = context.context();
  const unsigned blockRows = (rows + up - 1) / up, blockColumns = (columns + across - 1) / across;
  for (unsigned i = 0; i < blockRows; ++i)
    for (unsigned j = 0; j < blockColumns; ++j) {
      const gfx::Rect rect{float(j) * blockSize.width, float(i) * blockSize.height, blockSize.width,
                           blockSize.height};
      DrawImageUprightInRect(drawing, *block, rect);
    }
}

// --- Tile

KLTileOperation::KLTileOperation(const KLTileOperation& other) : KLEditOperation(other) {
  for (int q = 0; q < 4; ++q)
    if (other.quarters_[q]) quarters_[q] = other.quarters_[q]->copy();
}

void KLTileOperation::setOperation(Quarter quarter, std::unique_ptr<KLEditOperation> operation) {
  quarters_[quarter] = std::move(operation);
}

void KLTileOperation::applyOperation(KLEditOperation* operation, const KLBitmapContext& source,
                                     KLBitmapContext& target, gfx::Point point) {
  std::unique_ptr<KLBitmapContext> quarter = source.copy();
  // Quarters run at scale 1 whatever the picture's scale: their lengths (a shift, a blur) are in the
  // quarter's own pixels. applyFinal() is not run on them.
  if (operation) operation->apply(*quarter, 1);
  const gfx::ImageRef image = quarter->detachImage();
  target.context().drawImage({point.x, point.y, float(image->width()), float(image->height())}, *image);
}

void KLTileOperation::apply(KLBitmapContext& context, float) {
  const float w = float(context.width()), h = float(context.height());
  const std::unique_ptr<KLBitmapContext> source = context.copy();
  context.resizeTo({2 * w, 2 * h});
  const gfx::Point points[4] = {{0, h}, {w, h}, {w, 0}, {0, 0}};
  for (int q = 0; q < 4; ++q) applyOperation(quarters_[q].get(), *source, context, points[q]);
}

gfx::Size KLTileOperation::applyToSize(gfx::Size size) const { return {2 * size.width, 2 * size.height}; }

std::unique_ptr<KLEditOperation> KLTileOperation::copy() const {
  return std::make_unique<KLTileOperation>(*this);
}

// --- Ghost

void KLGhostOperation::apply(KLBitmapContext& context, float scale) {
  const gfx::Rect whole = wholeContext(context);
  const gfx::ImageRef image = context.copyImage();
  gfx::Context& drawing = context.context();
  drawing.save();
  drawing.setFillColor(gfx::Color::white());
  drawing.fillRect(whole);
  drawing.setAlpha(0.5f);
  drawing.drawImage(whole, *image);
  // The copies are of the picture as it was (a blur one pixel wide would leave it as it is).
  const float shift = scale * 20.0f;
  drawing.setAlpha(0.3f);
  drawing.drawImage(whole.offsetBy(-shift, 0), *image);
  drawing.drawImage(whole.offsetBy(shift, 0), *image);
  drawing.restore();
}

// --- Vignette

void KLVignetteOperation::apply(KLBitmapContext& context, float scale) {
  const float w = float(context.width()), h = float(context.height());
  const gfx::Rect whole(0, 0, w, h);
  std::unique_ptr<KLBitmapContext> blurredContext = context.copy();
  blurredContext->applyBoxBlur(20.0f, scale);
  const gfx::ImageRef blurred = blurredContext->detachImage();
  blurredContext.reset();

  // The mask: black (untouched) inside the disc of radius 0.375 s, white (blurred) beyond 0.5 s.
  const float side = w < h ? w : h;
  const gfx::Rect square((w - side) * 0.5f, (h - side) * 0.5f, side, side);
  const gfx::Point centre{square.midX(), square.midY()};
  KLBitmapContext mask({w, h}, 8);
  gfx::Context& maskDrawing = mask.context();
  maskDrawing.save();
  maskDrawing.setFillColor(gfx::Color::white());
  maskDrawing.fillRect(whole);
  maskDrawing.clipToEllipse(square);
  maskDrawing.setFillColor(gfx::Color::black());
  maskDrawing.fillRect(whole);
  maskDrawing.restore();
  maskDrawing.drawRadialGradient(gfx::Gradient::between(gfx::Color::gray(0), gfx::Color::gray(1)), centre,
                                 float(side * 0.5f + side * -0.125f), centre, side * 0.5f,
                                 gfx::GradientExtend::None);
  const gfx::ImageRef maskImage = mask.detachImage();

  gfx::Context& drawing = context.context();
  drawing.save();
  drawing.clipToMask(whole, *maskImage);
  drawing.drawImage(whole, *blurred);
  drawing.restore();
}

// --- Border

float KLBorderOperation::borderWidth(gfx::Size size, float scale) {
  if (!(scale > 0)) scale = 1;
  const float longer = size.width > size.height ? size.width : size.height;
  // The full-size longer side, without the noise of the division (480 / 0.3 is 1600, not 1600.0001).
  const float fullLonger = KLWholePixelLength(float(double(longer) / double(scale)));
  const double fullBorder = std::ceil(double(fullLonger) * 10.0 / 480.0);
  return KLScaledLength(float(fullBorder), scale);
}

void KLBorderOperation::apply(KLBitmapContext& context, float scale) {
  const float w = float(context.width()), h = float(context.height());
  const float b = borderWidth({w, h}, scale);
  if (!(b >= 1)) return;  // an empty picture
  const gfx::ImageRef image = context.detachImage();
  context.resizeTo({w + 2 * b, h + 2 * b});
  gfx::Context& drawing = context.context();
  drawing.save();
  drawing.drawImage({b, b, w, h}, *image);
  drawing.setStrokeColor(color_);
  drawing.setLineWidth(b);
  drawing.strokeRect({b / 2, b / 2, w + b, h + b});
  drawing.restore();
}

gfx::Size KLBorderOperation::applyToSize(gfx::Size size) const {
  const float b = borderWidth(size, 1);
  return {size.width + 2 * b, size.height + 2 * b};
}
