#pragma once

// The "Localized" string table for interface descriptions: the QML singleton KLLocalized, whose
// text(KEY) is the table's text for KEY (for labels that never change; texts that follow the state
// of a screen come from its controller).

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

class KLLocalizedText : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(KLLocalized)
  QML_SINGLETON
 public:
  using QObject::QObject;
  Q_INVOKABLE QString text(const QString& key) const;
};
