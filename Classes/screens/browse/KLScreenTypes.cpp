#include "Classes/screens/browse/KLScreenTypes.h"

#include <QtQml/qqml.h>

#include "Classes/screens/browse/KLGradientView.h"
#include "Classes/screens/browse/KLLocalizedText.h"
#include "Classes/screens/browse/KLTableViewCell.h"
#include "Classes/screens/browse/KLTextField.h"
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
  qmlRegisterType<KLTextField>("KLMobile", 1, 0, "KLTextField");
  static KLLocalizedText localizedText;
  qmlRegisterSingletonInstance("KLMobile", 1, 0, "KLLocalized", &localizedText);
}
