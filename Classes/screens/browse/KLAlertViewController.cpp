#include "Classes/screens/browse/KLAlertViewController.h"

#include "Classes/screens/browse/KLModalPresentation.h"

KLAlertViewController::KLAlertViewController(QObject* parent)
    : KLMultiOrientationViewController(QStringLiteral("AlertViewController"), parent) {}

void KLAlertViewController::setMessageText(const QString& text) {
  messageText_ = text;
  emit textsChanged();
}
void KLAlertViewController::setCancelText(const QString& text) {
  cancelText_ = text;
  emit textsChanged();
}
void KLAlertViewController::setOkText(const QString& text) {
  okText_ = text;
  emit textsChanged();
}

void KLAlertViewController::clicked(int index) {
  if (!isShownModally()) return;
  if (delegate_) delegate_->alertViewControllerClickedButton(*this, index);
  hideModalView();
}

void KLAlertViewController::cancel() { clicked(0); }
void KLAlertViewController::ok() { clicked(1); }

ui::TransitionSpec KLAlertViewController::showTransition() const { return KLModalPresentation::kFadeIn; }
ui::TransitionSpec KLAlertViewController::hideTransition() const { return KLModalPresentation::kFadeOut; }
