#pragma once

// Pictures on the screen: gfx::Image (A, R, G, B bytes, premultiplied) as a QImage, and an item that
// shows one.

#include <QImage>
#include <QQuickItem>

#include "Platform/gfx/Image.h"

namespace ui {

// The stored pixels (orientation tag not applied) as Format_ARGB32_Premultiplied, or Grayscale8 for
// gray pictures. Reuses `into` when it has the right size and format.
QImage toQImage(const gfx::Image& image, QImage into = {});

// Shows a picture scaled to fit its bounds (keeping proportions) or to fill them (cropping).
class PictureItem : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY fillChanged)
 public:
  explicit PictureItem(QQuickItem* parent = nullptr);
  void setPicture(const QImage& picture);
  void setPicture(const gfx::ImageRef& image);
  const QImage& picture() const { return picture_; }
  bool fill() const { return fill_; }
  void setFill(bool fill);

 signals:
  void fillChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

 private:
  QImage picture_;
  bool fill_ = false;
  bool dirty_ = false;
};

}  // namespace ui
