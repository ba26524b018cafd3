#pragma once

// A modal progress panel ("ProgressViewController"): an activity indicator and a message; fades in
// and out over 0.75 s ("KLFadeIn" / "KLFadeOut"); turns to the device only while allowRotate is on.

#include <QtQml/qqmlregistration.h>

#include "Classes/screens/browse/KLMultiOrientationViewController.h"

class KLProgressViewController : public KLMultiOrientationViewController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(QString message READ message NOTIFY messageChanged)
 public:
  explicit KLProgressViewController(QObject* parent = nullptr);
  QString message() const { return message_; }
  void setMessage(const QString& message);

 signals:
  void messageChanged();

 protected:
  ui::TransitionSpec showTransition() const override;
  ui::TransitionSpec hideTransition() const override;

 private:
  QString message_;
};
