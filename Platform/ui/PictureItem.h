#pragma once

// An item that shows a gfx::Image: `PictureItem { picture: controller.photo }`. The picture is
// turned upright by its orientation tag, scaled to fit the item's bounds keeping its proportions (or
// to fill them, cropped at the edges), and its implicit size is its upright size in pixels. The
// picture becomes a texture once per change of picture: resizing, moving or refilling the item
// reuses the texture.

#include <QtQml/qqmlregistration.h>

#include <QProperty>
#include <QQuickItem>
#include <QSize>

#include "Platform/gfx/Image.h"

namespace ui {

// A shared, immutable picture as a value the descriptions pass around. Two pictures are equal when
// they are the same image.
class Picture {
  Q_GADGET
  QML_VALUE_TYPE(picture)
  Q_PROPERTY(int width READ width CONSTANT)
  Q_PROPERTY(int height READ height CONSTANT)
 public:
  Picture() = default;
  Picture(gfx::ImageRef image) : image_(std::move(image)) {}  // NOLINT: a picture is its image

  const gfx::ImageRef& image() const { return image_; }
  bool isNull() const { return !image_; }
  // Upright size in pixels.
  int width() const { return image_ ? image_->size().width : 0; }
  int height() const { return image_ ? image_->size().height : 0; }

  friend bool operator==(const Picture& a, const Picture& b) { return a.image_ == b.image_; }

 private:
  gfx::ImageRef image_;
};

class PictureItem : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(ui::Picture picture READ picture WRITE setPicture NOTIFY pictureChanged BINDABLE bindablePicture)
  Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY fillChanged)
 public:
  explicit PictureItem(QQuickItem* parent = nullptr);

  Picture picture() const { return picture_.value(); }
  void setPicture(const Picture& picture) { picture_.setValue(picture); }
  QBindable<Picture> bindablePicture() { return &picture_; }

  bool fill() const { return fill_; }
  void setFill(bool fill);

  // Textures made from pictures so far (for tests: one per change of picture).
  int textureUploads() const { return textureUploads_; }

 signals:
  void pictureChanged();
  void fillChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

 private:
  void pictureDidChange();

  Q_OBJECT_BINDABLE_PROPERTY(PictureItem, Picture, picture_, &PictureItem::pictureChanged)
  bool fill_ = false;
  bool textureStale_ = false;
  int textureUploads_ = 0;
};

}  // namespace ui
