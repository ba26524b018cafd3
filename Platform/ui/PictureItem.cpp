#include "Platform/ui/PictureItem.h"

#include <QMatrix4x4>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTransformNode>

#include "Platform/ui/PictureBridge.h"

namespace ui {

PictureItem::PictureItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  connect(this, &PictureItem::pictureChanged, this, &PictureItem::pictureDidChange);
}

void PictureItem::pictureDidChange() {
  const Picture p = picture_.value();
  textureStale_ = true;
  setImplicitSize(p.width(), p.height());
  update();
}

void PictureItem::setFill(bool fill) {
  if (fill == fill_) return;
  fill_ = fill;
  // Filling draws past the bounds: the item cuts it off.
  setClip(fill);
  emit fillChanged();
  update();
}

// The scene graph of a picture: a transform node that turns, scales and places the stored pixels,
// over one image node that draws them at their stored size.
QSGNode* PictureItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* root = static_cast<QSGTransformNode*>(old);
  const Picture p = picture_.value();
  if (p.isNull()) {
    delete root;
    return nullptr;
  }
  QSGImageNode* image = nullptr;
  if (!root) {
    root = new QSGTransformNode();
    image = window()->createImageNode();
    image->setOwnsTexture(true);
    image->setFiltering(QSGTexture::Linear);
    root->appendChildNode(image);
    textureStale_ = true;
  } else {
    image = static_cast<QSGImageNode*>(root->firstChild());
  }
  const gfx::Image& stored = *p.image();
  if (textureStale_) {
    image->setTexture(window()->createTextureFromImage(toQImage(stored)));
    ++textureUploads_;
    textureStale_ = false;
  }
  const QRectF storedRect(0, 0, stored.width(), stored.height());
  image->setRect(storedRect);
  image->setSourceRect(storedRect);

  const qreal W = p.width(), H = p.height();
  const qreal sx = width() / W, sy = height() / H;
  const qreal scale = std::max<qreal>(0, fill_ ? std::max(sx, sy) : std::min(sx, sy));
  QTransform place;
  place.translate((width() - W * scale) / 2, (height() - H * scale) / 2);
  place.scale(scale, scale);
  root->setMatrix(QMatrix4x4(uprightTransform(stored) * place));
  return root;
}

}  // namespace ui
