#include "Platform/ui/PictureBridge.h"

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

QTransform uprightTransform(const gfx::Image& image) {
  const qreal w = image.width(), h = image.height();
  // QTransform(m11, m12, m21, m22, dx, dy): x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy.
  switch (image.orientation()) {
    case gfx::Orientation::Up:
      return {};
    case gfx::Orientation::UpMirrored:  // left to right
      return QTransform(-1, 0, 0, 1, w, 0);
    case gfx::Orientation::Down:  // half a turn
      return QTransform(-1, 0, 0, -1, w, h);
    case gfx::Orientation::DownMirrored:  // top to bottom
      return QTransform(1, 0, 0, -1, 0, h);
    case gfx::Orientation::Right:  // a quarter turn clockwise: the left column becomes the top row
      return QTransform(0, 1, -1, 0, h, 0);
    case gfx::Orientation::Left:  // a quarter turn counter-clockwise
      return QTransform(0, -1, 1, 0, 0, w);
    case gfx::Orientation::LeftMirrored:  // across the diagonal from the top left
      return QTransform(0, 1, 1, 0, 0, 0);
    case gfx::Orientation::RightMirrored:  // across the diagonal from the top right
      return QTransform(0, -1, -1, 0, h, w);
  }
  return {};
}

QImage toUprightQImage(const gfx::Image& image) {
  QImage stored = toQImage(image);
  if (image.orientation() == gfx::Orientation::Up) return stored;
  // Every tag maps whole pixels onto whole pixels: nearest-pixel transformation copies them exactly.
  return stored.transformed(uprightTransform(image), Qt::FastTransformation);
}

}  // namespace ui
