#include "Classes/screens/browse/KLScreenTypes.h"

#include <QtQml/qqml.h>

#include "Classes/screens/browse/KLGradientView.h"
#include "Classes/screens/browse/KLTableViewCell.h"
#include "Platform/base/Localized.h"
#include "Platform/ui/Application.h"

void klRegisterScreenTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  ui::registerQmlTypes();
  qmlRegisterType<KLGradientView>("KLMobile", 1, 0, "KLGradientView");
  qmlRegisterType<KLTableViewCell>("KLMobile", 1, 0, "KLTableViewCell");
  static KLColorsObject colors;
  qmlRegisterSingletonInstance("KLMobile", 1, 0, "KLColors", &colors);
  static KLLocalizedObject localized;
  qmlRegisterSingletonInstance("KLMobile", 1, 0, "Localized", &localized);
}

QString KLLocalizedObject::text(const QString& key) const {
  return QString::fromStdString(base::localized(key.toStdString()));
}
