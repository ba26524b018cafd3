#include "Platform/ui/Device.h"

#include <sys/utsname.h>

#include <QFile>

#include "Platform/base/NotificationCenter.h"
#include "Platform/net/HttpClient.h"

#ifdef KLMOBILE_HAVE_QT_SENSORS
#include <QAccelerometer>
#include <QOrientationSensor>
#endif

namespace ui {

Device& Device::shared() {
  static Device* device = new Device();
  return *device;
}

Device::Device() = default;
Device::~Device() = default;

void Device::setReading(int reading) {
  if (reading < 0 || reading > 6) reading = 0;
  if (reading != orientation_) {
    orientation_ = reading;
    emit orientationChanged();
  }
  base::NotificationInfo info;
  info.orientation = reading;
  base::NotificationCenter::shared().post(base::NotificationName::DeviceOrientationChanged, this, info);
}

void Device::setStatusBarOrientation(int orientation, bool) {
  if (orientation < 1 || orientation > 4 || orientation == statusBarOrientation_) return;
  statusBarOrientation_ = orientation;
  emit statusBarChanged();
}

void Device::setStatusBarHidden(bool hidden) {
  if (hidden == statusBarHidden_) return;
  statusBarHidden_ = hidden;
  emit statusBarChanged();
}

void Device::setNetworkActivityIndicatorVisible(bool visible) {
  if (visible == networkActivity_) return;
  networkActivity_ = visible;
  emit networkActivityChanged();
}

QString Device::model() const {
  QFile product(QStringLiteral("/sys/class/dmi/id/product_name"));
  if (product.open(QIODevice::ReadOnly)) {
    QString name = QString::fromUtf8(product.readAll()).trimmed();
    if (!name.isEmpty()) return name;
  }
  return QStringLiteral("Linux computer");
}

QString Device::systemName() const {
  utsname names{};
  return uname(&names) == 0 ? QString::fromUtf8(names.sysname) : QStringLiteral("Linux");
}

QString Device::systemVersion() const {
  utsname names{};
  return uname(&names) == 0 ? QString::fromUtf8(names.release) : QString();
}

#ifdef KLMOBILE_HAVE_QT_SENSORS
namespace {
// Qt's dummy backends invent readings (a desktop would be "turned" upright once at start), and its
// generic orientation sensor derives its readings from the accelerometer, dummy or not: only a
// backend of the device's own counts.
bool hasDeviceOrientationSensor() {
  for (const QByteArray& id : QSensor::sensorsForType(QOrientationSensor::sensorType))
    if (!id.startsWith("dummy.") && !id.startsWith("generic.")) return true;
  for (const QByteArray& id : QSensor::sensorsForType(QAccelerometer::sensorType))
    if (!id.startsWith("dummy.")) return true;
  return false;
}
}  // namespace
#endif

void Device::start() {
  if (started_) return;
  started_ = true;
  net::HttpClient& client = net::HttpClient::shared();
  networkObserver_ =
      client.addRunningCountObserver([this](int count) { setNetworkActivityIndicatorVisible(count > 0); });
  setNetworkActivityIndicatorVisible(client.runningCount() > 0);
#ifdef KLMOBILE_HAVE_QT_SENSORS
  if (!hasDeviceOrientationSensor()) return;
  auto* sensor = new QOrientationSensor();
  if (sensor->connectToBackend()) {
    connect(sensor, &QOrientationSensor::readingChanged, this, [this, sensor] {
      if (!sensor->reading()) return;
      switch (sensor->reading()->orientation()) {
        case QOrientationReading::TopUp:
          setReading(1);
          break;
        case QOrientationReading::TopDown:
          setReading(2);
          break;
        case QOrientationReading::LeftUp:
          setReading(3);
          break;
        case QOrientationReading::RightUp:
          setReading(4);
          break;
        case QOrientationReading::FaceUp:
          setReading(5);
          break;
        case QOrientationReading::FaceDown:
          setReading(6);
          break;
        default:
          setReading(0);
          break;
      }
    });
    sensor->start();
  }
  sensor_.reset(sensor);
#endif
}

}  // namespace ui
