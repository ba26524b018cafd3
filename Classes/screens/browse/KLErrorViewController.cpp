#include "Classes/screens/browse/KLErrorViewController.h"

KLErrorViewController::KLErrorViewController(QObject* parent)
    : ui::ViewController(QStringLiteral("ErrorViewController"), parent) {}

void KLErrorViewController::tryAgainFinished() {
  if (!trying_) return;
  trying_ = false;
  emit tryAgainEnabledChanged();
}

void KLErrorViewController::tryAgain() {
  if (trying_ || !tryAgain_) return;
  trying_ = true;
  emit tryAgainEnabledChanged();
  tryAgain_();
}
