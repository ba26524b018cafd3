#include "Classes/editing/KLFrame.h"

#include <algorithm>
#include <cmath>

#include "Classes/editing/KLEditingLog.h"
#include "Classes/editing/KLGeometryHelpers.h"
#include "Classes/editing/KLResourceFile.h"
#include "Classes/imaging/KLGraphics.h"
#include "Classes/imaging/KLResourceImage.h"
#include "Platform/base/Localized.h"
#include "Platform/base/Resources.h"

namespace {

float widthOf(const gfx::ImageRef& image) { return image ? image->size().width : 0; }
float heightOf(const gfx::ImageRef& image) { return image ? image->size().height : 0; }

bool tooLarge(const gfx::ImageRef& image) {
  return image && (widthOf(image) > KLFrameLargestSide || heightOf(image) > KLFrameLargestSide);
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

constexpr std::pair<std::string_view, KLFrame::Place> kPlaces[] = {
    {"topLeft", KLFrame::TopLeft},         {"top", KLFrame::Top},
    {"topRight", KLFrame::TopRight},       {"right", KLFrame::Right},
    {"bottomRight", KLFrame::BottomRight}, {"bottom", KLFrame::Bottom},
    {"bottomLeft", KLFrame::BottomLeft},   {"left", KLFrame::Left},
};

class FrameHandler : public xml::Handler {
 public:
  explicit FrameHandler(std::string identifier) : identifier_(std::move(identifier)) {}

  void startElement(std::string_view name, std::span<const xml::Attribute> attributes) override {
    ++depth_;
    if (!problem_.empty()) return;
    if (name == "frame")
      startFrame(attributes);
    else if (name == "piece")
      startPiece(attributes);
  }
  void endElement(std::string_view) override { --depth_; }

  base::ErrorOr<std::shared_ptr<KLFrame>> result() {
    if (!problem_.empty()) return base::Error(identifier_ + ".frame: " + problem_);
    if (!frame_) return base::Error(identifier_ + ".frame holds no frame element");
    // Pictures that are missing leave their places empty (logged); a frame that names none is a mistake.
    if (!namesAPicture_) return base::Error(identifier_ + ".frame: the frame has no picture");
    return frame_;
  }

 private:
  void startFrame(std::span<const xml::Attribute> attributes) {
    if (frame_) return fail("a second frame element");
    if (depth_ != 1) return fail("the frame element is not the document's");
    std::string thumbnail(KLAttributeNamed(attributes, "thumbnail").value_or(""));
    frame_ = std::make_shared<KLFrame>(klUncachedImageNamed(thumbnail));
    frame_->setIdentifier(identifier_);
    frame_->setThumbnailName(thumbnail);
    const std::string key(KLAttributeNamed(attributes, "name").value_or(identifier_));
    frame_->setName(base::localized(key));
    if (auto priority = KLAttributeNamed(attributes, "priority")) {
      const std::optional<float> value = KLParseNumber(*priority);
      if (!value || *value < 0 || *value > 1e6f || *value != std::trunc(*value))
        return fail("the priority '" + std::string(*priority) + "' is not a whole number from 0 to 1000000");
      frame_->setPriority(uint32_t(*value));
    }
  }

  void startPiece(std::span<const xml::Attribute> attributes) {
    if (!frame_ || depth_ != 2) return fail("a piece outside the frame element");
    const std::string imageName(KLAttributeNamed(attributes, "image").value_or(""));
    namesAPicture_ = namesAPicture_ || !imageName.empty();
    const gfx::ImageRef image = klUncachedImageNamed(imageName);
    if (!image) KLEditingLog(identifier_ + ".frame: no picture " + imageName + "; its places stay empty");
    if (tooLarge(image)) return fail("the picture " + imageName + " is larger than the frames' limit");
    std::string_view places = KLAttributeNamed(attributes, "places").value_or("");
    while (!places.empty()) {
      const size_t comma = places.find(',');
      const std::string_view place = trimmed(places.substr(0, comma));
      places = comma == std::string_view::npos ? std::string_view() : places.substr(comma + 1);
      if (place == "whole") {
        if (!setWhole(image, KLAttributeNamed(attributes, "content"))) return;
        continue;
      }
      for (const auto& [placeName, slot] : kPlaces)
        if (place == placeName) frame_->setPiece(slot, image);
    }
  }

  bool setWhole(const gfx::ImageRef& image, std::optional<std::string_view> content) {
    std::vector<float> numbers;
    bool valid = content.has_value();
    for (std::string_view rest = content.value_or(""); valid;) {
      const size_t comma = rest.find(',');
      const std::optional<float> number = KLParseNumber(trimmed(rest.substr(0, comma)));
      valid = number.has_value() && numbers.size() < 4;
      if (valid) numbers.push_back(*number);
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
    if (!valid || numbers.size() != 4) {
      fail("the content of a whole picture is not four numbers x, y, width, height");
      return false;
    }
    const gfx::Rect window(numbers[0], numbers[1], numbers[2], numbers[3]);
    if (!(window.width >= 1) || !(window.height >= 1) || window.x < 0 || window.y < 0) {
      fail("the content window is empty or starts outside the picture");
      return false;
    }
    if (image && (window.x + window.width > widthOf(image) || window.y + window.height > heightOf(image))) {
      fail("the content window reaches outside the picture");
      return false;
    }
    if (window.width > KLFrameLargestSide || window.height > KLFrameLargestSide) {
      fail("the content window is larger than the frames' limit");
      return false;
    }
    if (image) {
      frame_->setWholeImage(image);
      frame_->setContentFrame(window);
    }
    return true;
  }

  void fail(std::string problem) {
    if (problem_.empty()) problem_ = std::move(problem);
  }

  std::string identifier_;
  std::shared_ptr<KLFrame> frame_;
  std::string problem_;
  int depth_ = 0;
  bool namesAPicture_ = false;
};

}  // namespace

// --- KLFrame

float KLFrame::topBorder() const {
  return std::max({heightOf(pieces_[TopLeft]), heightOf(pieces_[Top]), heightOf(pieces_[TopRight])});
}

float KLFrame::bottomBorder() const {
  return std::max({heightOf(pieces_[BottomLeft]), heightOf(pieces_[Bottom]), heightOf(pieces_[BottomRight])});
}

float KLFrame::leftBorder() const {
  return std::max({widthOf(pieces_[TopLeft]), widthOf(pieces_[Left]), widthOf(pieces_[BottomLeft])});
}

float KLFrame::rightBorder() const {
  return std::max({widthOf(pieces_[TopRight]), widthOf(pieces_[Right]), widthOf(pieces_[BottomRight])});
}

bool KLFrame::hasPieces() const {
  return std::any_of(pieces_.begin(), pieces_.end(),
                     [](const gfx::ImageRef& piece) { return piece != nullptr; });
}

std::shared_ptr<const KLFrame> KLFrame::frameWithName(const std::string& name) {
  // Names come from preset files: a frame is a file of the resource folder, never a path out of it.
  if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') return nullptr;
  const std::optional<std::string> path = base::resources::pathFor(name, "frame");
  if (!path) return nullptr;
  auto frame = KLFrameReader(*path).parse();
  if (!frame) {
    KLEditingLog(frame.error().message());
    return nullptr;
  }
  return frame.releaseValue();
}

// --- KLFrameReader

base::ErrorOr<std::shared_ptr<KLFrame>> KLFrameReader::parse() {
  KL_TRY(std::string document, KLReadResourceFile(path_));
  return parseDocument(document, KLResourceIdentifier(path_));
}

base::ErrorOr<std::shared_ptr<KLFrame>> KLFrameReader::parseDocument(std::string_view document,
                                                                     const std::string& identifier) {
  FrameHandler handler(identifier);
  xml::Limits limits;
  limits.maxDepth = KLResourceFileMaxDepth;
  if (std::optional<xml::Error> error = xml::parse(document, handler, limits))
    return base::Error(identifier + ".frame, line " + std::to_string(error->line) + ": " + error->message);
  return handler.result();
}

// --- KLFrameList

void KLFrameList::loadFrames() {
  frames_.clear();
  problems_.clear();
  for (const std::string& path : base::resources::pathsForType("frame")) {
    auto frame = KLFrameReader(path).parse();
    if (frame) {
      frames_.push_back(frame.releaseValue());
    } else {
      KLEditingLog(frame.error().message());
      problems_.push_back(frame.error().message());
    }
  }
  std::stable_sort(frames_.begin(), frames_.end(), [](const auto& a, const auto& b) {
    return a->priority() != b->priority() ? a->priority() > b->priority() : a->identifier() < b->identifier();
  });
}

std::shared_ptr<const KLFrame> KLFrameList::frameAtIndex(size_t index) const {
  return index < frames_.size() ? frames_[index] : nullptr;
}

// --- KLFrameOperation

gfx::Size KLFrameOperation::applyToSize(gfx::Size size) const {
  if (!frame_) return size;
  if (frame_->isWholeImage()) return frame_->wholeImage()->size();
  return {size.width + frame_->leftBorder() + frame_->rightBorder(),
          size.height + frame_->topBorder() + frame_->bottomBorder()};
}

void KLFrameOperation::apply(KLBitmapContext& context, float scale) {
  if (!frame_) return;
  if (frame_->isWholeImage())
    applyWholeImage(context, scale);
  else if (frame_->hasPieces())
    applyNinePiece(context, scale);
}

void KLFrameOperation::applyNinePiece(KLBitmapContext& context, float k) const {
  const KLFrame& frame = *frame_;
  const float w = float(context.width()), h = float(context.height());
  const float T = KLScaledLength(frame.topBorder(), k), B = KLScaledLength(frame.bottomBorder(), k);
  const float L = KLScaledLength(frame.leftBorder(), k), R = KLScaledLength(frame.rightBorder(), k);
  const float W = L + w + R, H = B + h + T;
  const gfx::ImageRef photo = context.detachImage();
  context.resizeTo({W, H});
  gfx::Context& drawing = context.context();
  drawing.drawImage({L, B, w, h}, *photo);

  // Each piece touches the photo's edge and reaches outwards by its own (scaled) size; edges are
  // stretched along the photo's sides.
  const auto draw = [&](KLFrame::Place place, auto rectFor) {
    const gfx::ImageRef piece = ScaleImage(frame.piece(place), k);
    if (!piece) return;
    const gfx::Size size = piece->size();
    DrawImageUprightInRect(drawing, *piece, rectFor(size.width, size.height));
  };
  draw(KLFrame::BottomLeft, [&](float pw, float ph) { return gfx::Rect(L - pw, B - ph, pw, ph); });
  draw(KLFrame::Bottom, [&](float, float ph) { return gfx::Rect(L, B - ph, w, ph); });
  draw(KLFrame::BottomRight, [&](float pw, float ph) { return gfx::Rect(W - R, B - ph, pw, ph); });
  draw(KLFrame::Right, [&](float pw, float) { return gfx::Rect(W - R, B, pw, h); });
  draw(KLFrame::TopRight, [&](float pw, float ph) { return gfx::Rect(W - R, H - T, pw, ph); });
  draw(KLFrame::Top, [&](float, float ph) { return gfx::Rect(L, H - T, w, ph); });
  draw(KLFrame::TopLeft, [&](float pw, float ph) { return gfx::Rect(L - pw, H - T, pw, ph); });
  draw(KLFrame::Left, [&](float pw, float) { return gfx::Rect(L - pw, B, pw, h); });
}

void KLFrameOperation::applyWholeImage(KLBitmapContext& context, float k) const {
  const KLFrame& frame = *frame_;
  const gfx::ImageRef frameImage = ScaleImage(frame.wholeImage(), k);
  const gfx::Rect& content = frame.contentFrame();
  const gfx::Rect C(content.x * k, content.y * k, content.width * k, content.height * k);
  const float pw = float(context.width()), ph = float(context.height());
  const gfx::Size size = frameImage->size();
  const gfx::ImageRef photo = context.detachImage();
  context.resizeTo(size);
  // The photo just covers the window when it is smaller than it in either direction or larger in
  // both; otherwise (larger in one direction only) it keeps its size.
  float drawWidth = pw, drawHeight = ph;
  if (pw < C.width || ph < C.height || (pw > C.width && ph > C.height)) {
    const float f = std::max(C.width / pw, C.height / ph);
    drawWidth = pw * f;
    drawHeight = ph * f;
  }
  const float H = float(context.height());
  const float x = C.midX() - 0.5f * drawWidth;
  const float y = H - (C.midY() - 0.5f * drawHeight + drawHeight);
  // Rounded out to whole pixels: at a preview scale the window's edges fall inside pixels, which the
  // frame leaves partly transparent and a photo ending there would only partly cover.
  const float left = std::floor(x), bottom = std::floor(y);
  const gfx::Rect photoRect(left, bottom, std::ceil(x + drawWidth) - left,
                            std::ceil(y + drawHeight) - bottom);
  gfx::Context& drawing = context.context();
  drawing.drawImage(photoRect, *photo);
  DrawImageUprightInRect(drawing, *frameImage, {0, 0, size.width, size.height});
}
