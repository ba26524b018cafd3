#include "Platform/ui/LauncherBadge.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace ui {

LauncherBadge& LauncherBadge::shared() {
  static LauncherBadge badge(QDBusConnection::sessionBus());
  return badge;
}

LauncherBadge::LauncherBadge(QDBusConnection connection) : connection_(std::move(connection)) {}

void LauncherBadge::setCount(uint64_t n) {
  if (sent_ && n == count_) return;
  count_ = n;
  if (!connection_.isConnected()) return;
  QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kInterface, QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("count"), QVariant::fromValue(qint64(n)));
  properties.insert(QStringLiteral("count-visible"), n > 0);
  signal << QString::fromLatin1(kApplicationUri) << properties;
  sent_ = connection_.send(signal);
}

}  // namespace ui
