#pragma once

// Shown over the sign-up form once an account is made: it tells the user to confirm the e-mail
// address (the localized "VerifyEmail" with the address) under a bar of its own; Continue hides it
// (revealed towards the bottom).

#include <QtQml/qqmlregistration.h>

#include <QString>

#include "Classes/screens/browse/KLMultiOrientationViewController.h"

class KLVerifyEmailViewController : public KLMultiOrientationViewController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(QString message READ message NOTIFY messageChanged)
 public:
  explicit KLVerifyEmailViewController(QObject* parent = nullptr);

  void setEmail(const QString& email);
  QString email() const { return email_; }
  QString message() const;

  Q_INVOKABLE void continueTapped() { hideModalView(); }

 signals:
  void messageChanged();

 protected:
  ui::TransitionSpec hideTransition() const override;

 private:
  QString email_;
};
