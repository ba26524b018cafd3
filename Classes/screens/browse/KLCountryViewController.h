#pragma once

// The country picker of the sign-up form: one section with one row, the United States, always shown
// with a check mark. Selecting the row only deselects it; the country is not sent to the service.

#include <QtQml/qqmlregistration.h>

#include <QString>

#include "Platform/ui/ViewController.h"

class KLCountryViewController : public ui::ViewController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(QString countryName READ countryName CONSTANT)
  Q_PROPERTY(bool rowSelected READ rowSelected NOTIFY rowSelectedChanged)
 public:
  explicit KLCountryViewController(QObject* parent = nullptr);

  QString countryName() const;
  bool rowSelected() const { return rowSelected_; }
  Q_INVOKABLE void pressRow();
  Q_INVOKABLE void selectRow();

 signals:
  void rowSelectedChanged();

 private:
  bool rowSelected_ = false;
};
