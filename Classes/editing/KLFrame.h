#pragma once
// Frames: decoration drawn around or over the photo, each described by a resource file NAME.frame
// with its images.
//
// A nine-piece frame has four corner and four edge pieces laid around the photo; the canvas grows by
// the pieces' sizes and the edges are stretched along the photo's sides. A whole-image frame is one
// picture with a transparent window (its content rectangle) into which the photo is fitted; the
// result has the frame picture's size.
//
// The file:
//   <frame name="FrameClassic" thumbnail="classic-thumbnail.png" priority="30">
//     <piece image="classic-corner.png" places="topLeft, topRight"/>
//     <piece image="classic-edge.png" places="top,bottom"/>
//     <piece image="window.png" places="whole" content="100,50,400,300"/>
//   </frame>
// `name` is a key of the "Localized" table; `priority` (optional, larger first) orders the list;
// `places` lists topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left or whole
// (unknown places are ignored); `content` (x, y, width, height in the whole picture's pixels from its
// top-left corner) goes with "whole". A missing image leaves its place empty.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Classes/editing/KLEditOperation.h"
#include "Platform/base/ErrorOr.h"
#include "Platform/gfx/Image.h"

// The largest side of a frame's picture or piece, and of its content window: frames are drawn at
// their own pixel size, so a larger one is a mistake of the file, not a look.
inline constexpr float KLFrameLargestSide = 8192;

class KLFrame {
 public:
  enum Place { TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left, PlaceCount };

  explicit KLFrame(gfx::ImageRef thumbnail = nullptr) : thumbnailImage_(std::move(thumbnail)) {}

  // The frame of the resource NAME.frame; nullptr when there is none or it cannot be used (logged).
  static std::shared_ptr<const KLFrame> frameWithName(const std::string& name);

  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  // The thumbnail's resource name, as the file gives it.
  const std::string& thumbnailName() const { return thumbnailName_; }
  void setThumbnailName(std::string name) { thumbnailName_ = std::move(name); }
  uint32_t priority() const { return priority_; }
  void setPriority(uint32_t priority) { priority_ = priority; }

  const gfx::ImageRef& thumbnailImage() const { return thumbnailImage_; }
  void setThumbnailImage(gfx::ImageRef image) { thumbnailImage_ = std::move(image); }
  const gfx::ImageRef& wholeImage() const { return wholeImage_; }
  void setWholeImage(gfx::ImageRef image) { wholeImage_ = std::move(image); }
  // In the whole image's pixels, origin at its top-left corner.
  const gfx::Rect& contentFrame() const { return contentFrame_; }
  void setContentFrame(const gfx::Rect& frame) { contentFrame_ = frame; }
  const gfx::ImageRef& piece(Place place) const { return pieces_[place]; }
  void setPiece(Place place, gfx::ImageRef image) { pieces_[place] = std::move(image); }

  // The bands the pieces add, in the pieces' own pixels: the largest piece on each side (a missing
  // piece counts as 0).
  float topBorder() const;
  float bottomBorder() const;
  float leftBorder() const;
  float rightBorder() const;

  bool isWholeImage() const { return wholeImage_ != nullptr; }
  bool hasPieces() const;

 private:
  std::string identifier_;
  std::string name_;
  std::string thumbnailName_;
  uint32_t priority_ = 0;
  gfx::ImageRef thumbnailImage_;
  gfx::ImageRef wholeImage_;
  gfx::Rect contentFrame_;
  std::array<gfx::ImageRef, PlaceCount> pieces_;
};

// Reads one frame file. Refused, with a sentence saying why: malformed XML, no `frame` element or a
// second one, a `piece` outside it, a `content` that is not four finite numbers inside the whole
// picture, a picture or piece larger than KLFrameLargestSide, a frame without any picture.
class KLFrameReader {
 public:
  explicit KLFrameReader(std::string path) : path_(std::move(path)) {}
  base::ErrorOr<std::shared_ptr<KLFrame>> parse();
  // The same for a document in memory; `identifier` names it in messages.
  static base::ErrorOr<std::shared_ptr<KLFrame>> parseDocument(std::string_view document,
                                                               const std::string& identifier);

 private:
  std::string path_;
};

// Every frame among the resources, largest priority first (then by identifier). Files that cannot be
// used are left out and logged.
class KLFrameList {
 public:
  KLFrameList() { loadFrames(); }
  void loadFrames();
  size_t numberOfFrames() const { return frames_.size(); }
  // nullptr when index is out of range.
  std::shared_ptr<const KLFrame> frameAtIndex(size_t index) const;
  // The messages of the files left out.
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::vector<std::shared_ptr<const KLFrame>> frames_;
  std::vector<std::string> problems_;
};

// Draws a frame around (nine-piece) or over (whole-image) the picture. Without a frame it changes
// nothing. Copies share the frame, which never changes once loaded.
class KLFrameOperation : public KLCopyableOperation<KLFrameOperation> {
 public:
  KLFrameOperation() = default;
  explicit KLFrameOperation(std::shared_ptr<const KLFrame> frame) : frame_(std::move(frame)) {}

  const std::shared_ptr<const KLFrame>& frame() const { return frame_; }
  void setFrame(std::shared_ptr<const KLFrame> frame) { frame_ = std::move(frame); }

  void apply(KLBitmapContext& context, float scale) override;
  gfx::Size applyToSize(gfx::Size size) const override;

 private:
  void applyNinePiece(KLBitmapContext& context, float scale) const;
  void applyWholeImage(KLBitmapContext& context, float scale) const;

  std::shared_ptr<const KLFrame> frame_;
};
