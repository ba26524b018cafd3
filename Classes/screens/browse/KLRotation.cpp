#include "Classes/screens/browse/KLRotation.h"

#include <QQuickWindow>

#include "Classes/screens/browse/KLOrientation.h"
#include "Platform/ui/Device.h"

namespace {
constexpr std::chrono::milliseconds kRotationDuration{300};
}

KLRotationGeometry klRotationGeometry(int orientation, QSizeF screenSize, QSizeF parentSize,
                                      qreal statusBarHeight) {
  KLRotationGeometry g;
  bool landscape = KLOrientation::isLandscape(orientation);
  switch (orientation) {
    case 2:
      g.degrees = 180;
      break;
    case 3:
      g.degrees = 90;
      break;
    case 4:
      g.degrees = 270;
      break;
    default:
      g.degrees = 0;
      break;
  }
  QSizeF screen = landscape ? screenSize.transposed() : screenSize;
  g.bounds = QSizeF(screen.width(), std::max<qreal>(0, screen.height() - statusBarHeight));
  // What the turned view covers in its parent: its bounds, exchanged in landscape.
  QSizeF covered = landscape ? g.bounds.transposed() : g.bounds;
  QPointF centre(parentSize.width() / 2, parentSize.height() - covered.height() / 2);
  g.position = centre - QPointF(g.bounds.width() / 2, g.bounds.height() / 2);
  return g;
}

void klRotateToMatchDeviceAnimated(QQuickItem* view, bool animated, bool orientStatusBar,
                                   ui::DidStop didStop) {
  // Read once from the platform and kept for the rest of the process.
  static const qreal statusBarHeight = ui::Device::kStatusBarHeight;
  int orientation = KLOrientation::sharedInstance().orientation();
  QQuickItem* parent = view->parentItem();
  QSizeF parentSize = parent ? parent->size() : view->size();
  QSizeF screen = view->window() ? QSizeF(view->window()->size()) : parentSize;
  KLRotationGeometry g = klRotationGeometry(orientation, screen, parentSize, statusBarHeight);
  view->setTransformOrigin(QQuickItem::Center);
  // Turn the shorter way round (270° from 0° is -90°).
  qreal degrees = g.degrees;
  while (degrees - view->rotation() > 180) degrees -= 360;
  while (degrees - view->rotation() < -180) degrees += 360;
  std::vector<ui::PropertyChange> changes{{view, "x", g.position.x()},
                                          {view, "y", g.position.y()},
                                          {view, "width", g.bounds.width()},
                                          {view, "height", g.bounds.height()},
                                          {view, "rotation", degrees}};
  ui::Animation::run(QStringLiteral("KLRotation"),
                     animated ? kRotationDuration : std::chrono::milliseconds(0), std::move(changes),
                     std::move(didStop));
  if (orientStatusBar) ui::Device::shared().setStatusBarOrientation(orientation, animated);
}
