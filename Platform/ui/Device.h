#pragma once

// The device: its orientation readings, what it is (model, system name and version), and our own
// status bar (its orientation, and the network-activity indicator, on while any exchange runs).
//
// Readings: 1 portrait, 2 portrait upside down, 3 landscape left, 4 landscape right, 5 face up,
// 6 face down, 0 unknown. Every reading is posted as base::NotificationName::DeviceOrientationChanged
// (info.orientation). They come from a phone's orientation sensor where Qt Sensors finds one, and
// from the window's keyboard shortcuts (ui::Window).

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <memory>

namespace ui {

class Device : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(int orientation READ orientation NOTIFY orientationChanged)
  Q_PROPERTY(int statusBarOrientation READ statusBarOrientation NOTIFY statusBarChanged)
  Q_PROPERTY(bool statusBarHidden READ statusBarHidden NOTIFY statusBarChanged)
  Q_PROPERTY(
      bool networkActivityIndicatorVisible READ networkActivityIndicatorVisible NOTIFY networkActivityChanged)
  Q_PROPERTY(QString model READ model CONSTANT)
  Q_PROPERTY(QString systemName READ systemName CONSTANT)
  Q_PROPERTY(QString systemVersion READ systemVersion CONSTANT)
 public:
  static Device& shared();

  int orientation() const { return orientation_; }
  // A new reading from a sensor or a shortcut.
  void setReading(int reading);

  int statusBarOrientation() const { return statusBarOrientation_; }
  void setStatusBarOrientation(int orientation, bool animated = false);
  bool statusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden);
  // The status bar's height in points, as the platform reports it.
  static constexpr double kStatusBarHeight = 20;

  bool networkActivityIndicatorVisible() const { return networkActivity_; }
  void setNetworkActivityIndicatorVisible(bool visible);

  QString model() const;
  QString systemName() const;
  QString systemVersion() const;

  // Starts the orientation sensor (when the device has one of its own) and follows the network's
  // running exchanges. The window starts the device once its first frame is on the screen.
  void start();

 signals:
  void orientationChanged();
  void statusBarChanged();
  void networkActivityChanged();

 private:
  Device();
  ~Device() override;
  int orientation_ = 0;
  int statusBarOrientation_ = 1;
  bool statusBarHidden_ = false;
  bool networkActivity_ = false;
  bool started_ = false;
  int networkObserver_ = 0;
  std::unique_ptr<QObject> sensor_;
};

}  // namespace ui
