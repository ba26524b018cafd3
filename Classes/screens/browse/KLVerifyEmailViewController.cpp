#include "Classes/screens/browse/KLVerifyEmailViewController.h"

#include "Platform/base/Localized.h"

KLVerifyEmailViewController::KLVerifyEmailViewController(QObject* parent)
    : KLMultiOrientationViewController(QStringLiteral("VerifyEmailViewController"), parent) {
  setAllowRotate(false);
}

void KLVerifyEmailViewController::setEmail(const QString& email) {
  if (email == email_) return;
  email_ = email;
  emit messageChanged();
}

QString KLVerifyEmailViewController::message() const {
  return QString::fromStdString(base::formatLocalized("VerifyEmail", email_.toStdString()));
}

ui::TransitionSpec KLVerifyEmailViewController::hideTransition() const {
  return {QStringLiteral("KLMoveOut"), ui::TransitionType::Reveal, ui::TransitionSide::FromBottom};
}
