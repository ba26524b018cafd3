#include "Platform/ui/PictureBridge.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QtEndian>
#include <cstring>

namespace ui {

QImage toQImage(const gfx::Image& image, QImage into) {
  const int w = image.width(), h = image.height();
  const bool gray = image.format() == gfx::PixelFormat::Gray8;
  const QImage::Format format = gray ? QImage::Format_Grayscale8 : QImage::Format_ARGB32_Premultiplied;
  if (into.width() != w || into.height() != h || into.format() != format) into = QImage(w, h, format);
  for (int y = 0; y < h; ++y) {
    if (gray)
      std::memcpy(into.scanLine(y), image.row(y), size_t(w));
    else  // each pixel A,R,G,B in memory is one big-endian word 0xAARRGGBB
      qFromBigEndian<quint32>(image.row(y), w, into.scanLine(y));
  }
  return into;
}

PictureItem::PictureItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void PictureItem::setPicture(const QImage& picture) {
  picture_ = picture;
  dirty_ = true;
  update();
}

void PictureItem::setPicture(const gfx::ImageRef& image) { setPicture(image ? toQImage(*image) : QImage()); }

void PictureItem::setFill(bool fill) {
  if (fill == fill_) return;
  fill_ = fill;
  emit fillChanged();
  update();
}

QSGNode* PictureItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGImageNode*>(old);
  if (picture_.isNull() || width() <= 0 || height() <= 0) {
    delete node;
    return nullptr;
  }
  if (!node) {
    node = window()->createImageNode();
    node->setOwnsTexture(true);
    dirty_ = true;
  }
  if (dirty_) {
    node->setTexture(window()->createTextureFromImage(picture_));
    dirty_ = false;
  }
  const qreal sx = width() / picture_.width(), sy = height() / picture_.height();
  const qreal scale = fill_ ? std::max(sx, sy) : std::min(sx, sy);
  const QSizeF shown(picture_.width() * scale, picture_.height() * scale);
  QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(),
                shown.height());
  QRectF source(0, 0, picture_.width(), picture_.height());
  if (fill_) {
    // Crop the source instead of drawing outside the bounds.
    source = QRectF((shown.width() - width()) / 2 / scale, (shown.height() - height()) / 2 / scale,
                    width() / scale, height() / scale);
    target = boundingRect();
  }
  node->setRect(target);
  node->setSourceRect(source);
  node->setFiltering(QSGTexture::Linear);
  return node;
}

}  // namespace ui
