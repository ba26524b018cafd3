#pragma once

// The device's last upright orientation: 1 portrait, 2 portrait upside down, 3 landscape left,
// 4 landscape right. Starts as portrait; face-up, face-down and unknown readings leave it as it was.
// One shared instance follows the device-orientation notification for the whole process.

#include <QObject>

class KLOrientation : public QObject {
  Q_OBJECT
  Q_PROPERTY(int orientation READ orientation NOTIFY orientationChanged)
 public:
  static KLOrientation& sharedInstance();
  int orientation() const { return orientation_; }
  static bool isUpright(int reading) { return reading >= 1 && reading <= 4; }
  static bool isLandscape(int orientation) { return orientation == 3 || orientation == 4; }

 signals:
  void orientationChanged();

 private:
  KLOrientation();
  ~KLOrientation() override;
  int orientation_ = 1;
};
