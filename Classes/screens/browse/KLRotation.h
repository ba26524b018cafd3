#pragma once

// Turns a view to the device orientation (KLOrientation): rotation 0, π, π/2 or 3π/2 for orientations
// 1 to 4; bounds of the screen's size for that orientation (width and height exchanged in landscape)
// less the status bar; centred horizontally on its parent and resting on the parent's bottom edge.
// Animated, all of it is one animation named "KLRotation". The status bar turns with it unless told
// otherwise.

#include <QQuickItem>
#include <QSizeF>

#include "Platform/ui/Animation.h"

struct KLRotationGeometry {
  QSizeF bounds;
  QPointF position;  // top-left of the unrotated bounds, in the parent's coordinates
  qreal degrees = 0;
};

// The geometry for orientation in a parent of parentSize, on a screen of screenSize.
KLRotationGeometry klRotationGeometry(int orientation, QSizeF screenSize, QSizeF parentSize,
                                      qreal statusBarHeight);

void klRotateToMatchDeviceAnimated(QQuickItem* view, bool animated, bool orientStatusBar = true,
                                   ui::DidStop didStop = {});
