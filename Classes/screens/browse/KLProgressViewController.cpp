#include "Classes/screens/browse/KLProgressViewController.h"

#include "Classes/screens/browse/KLModalPresentation.h"

KLProgressViewController::KLProgressViewController(QObject* parent)
    : KLMultiOrientationViewController(QStringLiteral("ProgressViewController"), parent) {}

void KLProgressViewController::setMessage(const QString& message) {
  if (message == message_) return;
  message_ = message;
  emit messageChanged();
}

ui::TransitionSpec KLProgressViewController::showTransition() const {
  return KLModalPresentation::kSlowFadeIn;
}
ui::TransitionSpec KLProgressViewController::hideTransition() const {
  return KLModalPresentation::kSlowFadeOut;
}
