#pragma once

// The screens' QML types, the module KLMobile.Screens that "import KLMobile" brings: the controllers,
// KLGradientView, KLTableViewCell, KLTextField, and the singletons KLColors with the application's
// colours and KLLocalized with the string table; with the platform's types (KLMobile.Platform).

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>

#include "Classes/screens/browse/KLColors.h"

class KLColorsObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(KLColors)
  QML_SINGLETON
  Q_PROPERTY(QColor tableBackground READ tableBackground CONSTANT)
  Q_PROPERTY(QColor tableSeparator READ tableSeparator CONSTANT)
  Q_PROPERTY(QColor tableText READ tableText CONSTANT)
  Q_PROPERTY(QColor tableSelectedText READ tableSelectedText CONSTANT)
  Q_PROPERTY(QColor navigationBarTint READ navigationBarTint CONSTANT)
  Q_PROPERTY(QColor thumbnailCaption READ thumbnailCaption CONSTANT)
  Q_PROPERTY(QColor overlay READ overlay CONSTANT)
 public:
  using QObject::QObject;
  QColor tableBackground() const { return klTableBackgrounColor(); }
  QColor tableSeparator() const { return klTableSeparatorColor(); }
  QColor tableText() const { return klTableTextColor(); }
  QColor tableSelectedText() const { return klTableSelectedTextColor(); }
  QColor navigationBarTint() const { return klNavigationBarTintColor(); }
  QColor thumbnailCaption() const { return klThumbnailCaptionColor(); }
  QColor overlay() const { return klOverlayColor(); }
};

// Keeps the modules in the program (the window and the screen tests call it before loading a screen).
void klRegisterScreenTypes();
