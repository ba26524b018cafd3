#pragma once

// A modal alert panel of our own look ("AlertViewController"): a message and up to two buttons.
// Cancel reports button 0, OK button 1, and both hide the panel (fade, "KLFadeIn" / "KLFadeOut").

#include <QtQml/qqmlregistration.h>

#include <QPointer>

#include "Classes/screens/browse/KLMultiOrientationViewController.h"

class KLAlertViewController;

class KLAlertViewControllerDelegate {
 public:
  virtual ~KLAlertViewControllerDelegate() = default;
  virtual void alertViewControllerClickedButton(KLAlertViewController& controller, int buttonIndex) = 0;
};

class KLAlertViewController : public KLMultiOrientationViewController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(QString messageText READ messageText NOTIFY textsChanged)
  Q_PROPERTY(QString cancelText READ cancelText NOTIFY textsChanged)
  Q_PROPERTY(QString okText READ okText NOTIFY textsChanged)
 public:
  explicit KLAlertViewController(QObject* parent = nullptr);

  QString messageText() const { return messageText_; }
  void setMessageText(const QString& text);
  QString cancelText() const { return cancelText_; }
  void setCancelText(const QString& text);
  QString okText() const { return okText_; }
  void setOkText(const QString& text);
  void setDelegate(KLAlertViewControllerDelegate* delegate) { delegate_ = delegate; }

  Q_INVOKABLE void cancel();
  Q_INVOKABLE void ok();

 protected:
  ui::TransitionSpec showTransition() const override;
  ui::TransitionSpec hideTransition() const override;

 signals:
  void textsChanged();

 private:
  void clicked(int index);
  QString messageText_, cancelText_, okText_;
  KLAlertViewControllerDelegate* delegate_ = nullptr;
};
