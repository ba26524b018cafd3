#include "Classes/screens/browse/KLLocalizedText.h"

#include "Platform/base/Localized.h"

QString KLLocalizedText::text(const QString& key) const {
  return QString::fromStdString(base::localized(key.toStdString()));
}
