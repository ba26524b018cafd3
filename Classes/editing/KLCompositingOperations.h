#pragma once
// The operations presets build their looks from: a group that runs a list of operations as one, a
// composite that lays a colour or a texture over the picture, a four-up tile, a ghost effect, a
// blurred-edge vignette and a coloured border. All do their work in apply() on a 32-bit context;
// lengths that must look alike at every preview scale are multiplied by the scale.
//
// Coordinates are the drawing context's: origin at the bottom-left, y upwards.
#include <memory>
#include <optional>
#include <vector>

#include "Classes/editing/KLEditOperation.h"
#include "Platform/gfx/Color.h"
#include "Platform/gfx/Context.h"
#include "Platform/gfx/Image.h"

// Runs its members in order: apply() runs every member's apply(), applyFinal() every member's
// applyFinal(), and the size passes through every member. Copies copy the members.
class KLGroupOperation : public KLEditOperation {
 public:
  KLGroupOperation() = default;
  KLGroupOperation(const KLGroupOperation& other);

  const std::vector<std::unique_ptr<KLEditOperation>>& operations() const { return operations_; }
  void setOperations(std::vector<std::unique_ptr<KLEditOperation>> operations);

  void apply(KLBitmapContext& context, float scale) override;
  void applyFinal(KLBitmapContext& context, float scale) override;
  gfx::Size applyToSize(gfx::Size size) const override;
  std::unique_ptr<KLEditOperation> copy() const override;

 private:
  std::vector<std::unique_ptr<KLEditOperation>> operations_;
};

// How a composite's image covers the picture.
enum class KLCompositeMode {
  Tile,  // the image at its own size (times the scale), repeated from the bottom-left corner
  Fill,  // the image stretched over the whole picture
};

// The smallest texture a composite tiles, in pixels each way: smaller ones would cost a draw for every
// few pixels of the picture.
inline constexpr float KLSmallestTexture = 8;

// Lays a colour, then an image, over the whole picture with an opacity and a blend mode. Without
// either it changes nothing. Copies share the colour and the image.
class KLCompositeOperation : public KLCopyableOperation<KLCompositeOperation> {
 public:
  const std::optional<gfx::Color>& color() const { return color_; }
  void setColor(std::optional<gfx::Color> color) { color_ = color; }
  const gfx::ImageRef& image() const { return image_; }
  void setImage(gfx::ImageRef image) { image_ = std::move(image); }
  float opacity() const { return opacity_; }
  void setOpacity(float opacity) { opacity_ = opacity; }
  gfx::BlendMode blendMode() const { return blendMode_; }
  void setBlendMode(gfx::BlendMode mode) { blendMode_ = mode; }
  KLCompositeMode compositeMode() const { return compositeMode_; }
  void setCompositeMode(KLCompositeMode mode) { compositeMode_ = mode; }

  void apply(KLBitmapContext& context, float scale) override;

  // With the drawing state the caller set (alpha, blend mode):
  // The image stretched over the whole context.
  static void fillImage(const gfx::ImageRef& image, KLBitmapContext& context, float scale);
  // The image scaled by `scale`, repeated in columns and rows from the bottom-left corner; the last
  // column and row are cut by the context's edges.
  static void tileImage(const gfx::ImageRef& image, KLBitmapContext& context, float scale);

 private:
  std::optional<gfx::Color> color_;
  gfx::ImageRef image_;
  float opacity_ = 1;
  gfx::BlendMode blendMode_ = gfx::BlendMode::Normal;
  KLCompositeMode compositeMode_ = KLCompositeMode::Tile;
};

// Shows the picture four times on a canvas twice as wide and high, each quarter processed by its own
// operation (usually a group); a missing operation leaves its quarter as the picture is. Each
// quarter's result is drawn at its own pixel size from the quarter's bottom-left corner.
class KLTileOperation : public KLEditOperation {
 public:
  enum Quarter { TopLeft, TopRight, BottomRight, BottomLeft };

  KLTileOperation() = default;
  KLTileOperation(const KLTileOperation& other);

  const KLEditOperation* operation(Quarter quarter) const { return quarters_[quarter].get(); }
  void setOperation(Quarter quarter, std::unique_ptr<KLEditOperation> operation);
  const KLEditOperation* topLeftOperation() const { return operation(TopLeft); }
  const KLEditOperation* topRightOperation() const { return operation(TopRight); }
  const KLEditOperation* bottomRightOperation() const { return operation(BottomRight); }
  const KLEditOperation* bottomLeftOperation() const { return operation(BottomLeft); }

  void apply(KLBitmapContext& context, float scale) override;
  gfx::Size applyToSize(gfx::Size size) const override;
  std::unique_ptr<KLEditOperation> copy() const override;

  // Runs operation's apply() at scale 1 on a copy of source and draws the result into target at point.
  static void applyOperation(KLEditOperation* operation, const KLBitmapContext& source,
                             KLBitmapContext& target, gfx::Point point);

 private:
  std::unique_ptr<KLEditOperation> quarters_[4];
};

// The picture washed halfway to white, with two copies shifted 20 full-size pixels left and right
// at 30 % opacity.
class KLGhostOperation : public KLCopyableOperation<KLGhostOperation> {
 public:
  void apply(KLBitmapContext& context, float scale) override;
};

// Keeps the centre disc (radius 0.375 of the shorter side) sharp and blends into a blur of the
// picture towards the edges, which are wholly blurred beyond half the shorter side.
class KLVignetteOperation : public KLCopyableOperation<KLVignetteOperation> {
 public:
  void apply(KLBitmapContext& context, float scale) override;
};

// A band of colour around the picture: 10 full-size pixels per 480 of the longer side, rounded up.
class KLBorderOperation : public KLCopyableOperation<KLBorderOperation> {
 public:
  gfx::Color color() const { return color_; }
  void setColor(gfx::Color color) { color_ = color; }

  void apply(KLBitmapContext& context, float scale) override;
  gfx::Size applyToSize(gfx::Size size) const override;
  // The band's width in pixels of a context of `size` at `scale`.
  static float borderWidth(gfx::Size size, float scale);

 private:
  gfx::Color color_ = gfx::Color::white();
};
