#include "Platform/ui/InterfaceImages.h"

#include <QFileInfo>
#include <QImageReader>

namespace ui {

InterfaceImages::InterfaceImages(QString folder)
    : QQuickImageProvider(QQuickImageProvider::Image), folder_(std::move(folder)) {}

QImage InterfaceImages::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const QStringList parts = id.split(QLatin1Char('/'));
  if (id.isEmpty() || parts.contains(QStringLiteral("..")) || id.startsWith(QLatin1Char('/'))) return {};
  const QString suffix = QFileInfo(id).suffix().toLower();
  if (suffix.isEmpty()) return {};
  const QString path = folder_ + QLatin1Char('/') + id;
  if (!QFileInfo(path).isFile()) return {};
  QImageReader reader(path, suffix.toLatin1());
  reader.setAutoDetectImageFormat(false);
  if (requestedSize.width() > 0 && requestedSize.height() > 0) reader.setScaledSize(requestedSize);
  QImage image = reader.read();
  if (size) *size = image.size();
  return image;
}

}  // namespace ui
