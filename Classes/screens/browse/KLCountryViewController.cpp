#include "Classes/screens/browse/KLCountryViewController.h"

#include "Platform/base/Localized.h"

KLCountryViewController::KLCountryViewController(QObject* parent)
    : ui::ViewController(QStringLiteral("CountryViewController"), parent) {
  setTitle(QString::fromStdString(base::localized("Country")));
}

QString KLCountryViewController::countryName() const {
  return QString::fromStdString(base::localized("UnitedStates"));
}

// The row highlights while pressed, as a list row does, and the selection goes when it is let go.
void KLCountryViewController::pressRow() {
  if (rowSelected_) return;
  rowSelected_ = true;
  emit rowSelectedChanged();
}

void KLCountryViewController::selectRow() {
  if (!rowSelected_) return;
  rowSelected_ = false;
  emit rowSelectedChanged();
}
