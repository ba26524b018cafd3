#include "Classes/screens/browse/KLOrientation.h"

#include "Platform/base/NotificationCenter.h"

KLOrientation& KLOrientation::sharedInstance() {
  static KLOrientation* instance = new KLOrientation();
  return *instance;
}

KLOrientation::KLOrientation() {
  base::NotificationCenter::shared().addObserver(
      this, base::NotificationName::DeviceOrientationChanged, [this](const base::Notification& n) {
        if (!isUpright(n.info.orientation) || n.info.orientation == orientation_) return;
        orientation_ = n.info.orientation;
        emit orientationChanged();
      });
}

KLOrientation::~KLOrientation() { base::NotificationCenter::shared().removeObserver(this); }
