#pragma once

// Alerts and action sheets: a title, a message and buttons over the whole window ("AlertView" and
// "ActionSheet" descriptions). An alert keeps itself alive while shown; a button closes it (fade,
// key "KLFadeOut") and then the callback hears the button's index. Several alerts queue: the next
// one shows when the one before it has closed. Escape presses the shown alert's cancel button.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <functional>

namespace ui {

class Window;

class AlertView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString message READ message CONSTANT)
  Q_PROPERTY(QStringList buttonTitles READ buttonTitles CONSTANT)
  Q_PROPERTY(int cancelButtonIndex READ cancelButtonIndex CONSTANT)
 public:
  enum class Style { Alert, ActionSheet };
  using Clicked = std::function<void(int buttonIndex)>;

  // Buttons: the cancel button (when not empty) first, then the others.
  AlertView(QString title, QString message, QString cancelButton, QStringList otherButtons,
            Clicked clicked = {}, Style style = Style::Alert);
  ~AlertView() override;

  QString title() const { return title_; }
  QString message() const { return message_; }
  QStringList buttonTitles() const { return buttons_; }
  int cancelButtonIndex() const { return hasCancel_ ? 0 : -1; }
  Style style() const { return style_; }

  // Shows it in the main window (after the alerts shown before it); it deletes itself once closed.
  void show();
  // The user pressed a button: closes the alert, then reports the index.
  Q_INVOKABLE void clickButton(int index);

  bool isVisible() const { return view_ != nullptr; }
  // Shown or waiting, oldest first.
  static QList<AlertView*> alerts();

 private:
  void present();
  QString title_, message_;
  QStringList buttons_;
  bool hasCancel_;
  Clicked clicked_;
  Style style_;
  void removeEscapeShortcut();
  QPointer<QQuickItem> view_;
  bool closing_ = false;
  QPointer<Window> escapeWindow_;
  int escapeShortcut_ = 0;
};

}  // namespace ui
