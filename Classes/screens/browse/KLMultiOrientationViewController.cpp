#include "Classes/screens/browse/KLMultiOrientationViewController.h"

#include "Classes/screens/browse/KLModalPresentation.h"
#include "Classes/screens/browse/KLOrientation.h"
#include "Classes/screens/browse/KLRotation.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/ui/Device.h"
#include "Platform/ui/ParentSizeFollower.h"

KLMultiOrientationViewController::KLMultiOrientationViewController(QString interfaceName, QObject* parent)
    : ui::ViewController(std::move(interfaceName), parent) {
  KLOrientation::sharedInstance();
  base::NotificationCenter::shared().addObserver(
      this, base::NotificationName::DeviceOrientationChanged,
      [this](const base::Notification& n) { onDeviceOrientation(n.info.orientation); });
}

KLMultiOrientationViewController::~KLMultiOrientationViewController() {
  base::NotificationCenter::shared().removeObserver(this);
  hideBackdrop();
}

bool KLMultiOrientationViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
  if (!allowRotate_) return orientation == 1;
  return KLOrientation::isUpright(orientation);
}

void KLMultiOrientationViewController::setPortrait(bool portrait) {
  if (portrait == isPortrait_) return;
  isPortrait_ = portrait;
  emit portraitChanged();
}

bool KLMultiOrientationViewController::isPortraitOrientation() {
  if (!allowRotate_) {
    setPortrait(true);
    return true;
  }
  int o = KLOrientation::sharedInstance().orientation();
  if (o == 3 || o == 4)
    setPortrait(false);
  else if (o == 1 || o == 2)
    setPortrait(true);
  return isPortrait_;
}

void KLMultiOrientationViewController::onDeviceOrientation(int reading) {
  if (!allowRotate_ || !KLOrientation::isUpright(reading)) return;
  if (turning_) {
    turnPending_ = true;
    return;
  }
  turn();
}

void KLMultiOrientationViewController::turn() {
  turning_ = true;
  turnPending_ = false;
  bool from = isPortrait_;
  bool to = isPortraitOrientation();
  QPointer<KLMultiOrientationViewController> self(this);
  animateBeforeOrientation(from, to, [self, from, to](const QString&, bool) {
    if (!self) return;
    self->showBackdrop();
    self->animationsComplete_ = 0;
    auto middleStopped = [self, from, to](const QString&, bool) {
      if (!self || ++self->animationsComplete_ < 2) return;
      self->animateAfterOrientation(from, to, [self](const QString&, bool) {
        if (!self) return;
        self->turning_ = false;
        if (self->turnPending_) self->turn();
      });
      self->hideBackdrop();
    };
    self->animateDuringOrientation(from, to, middleStopped);
    if (self->isViewLoaded())
      klRotateToMatchDeviceAnimated(self->view(), true, self->orientStatusBar_, middleStopped);
    else
      middleStopped({}, true);
  });
}

void KLMultiOrientationViewController::animateBeforeOrientation(bool, bool, ui::DidStop didStop) {
  ui::Animation::run(QStringLiteral("beforeRotate"), std::chrono::milliseconds(0), {}, std::move(didStop));
}

void KLMultiOrientationViewController::animateDuringOrientation(bool, bool, ui::DidStop didStop) {
  ui::Animation::run(QStringLiteral("duringRotate"), std::chrono::milliseconds(0), {}, std::move(didStop));
}

void KLMultiOrientationViewController::animateAfterOrientation(bool, bool, ui::DidStop didStop) {
  ui::Animation::run(QStringLiteral("afterRotate"), std::chrono::milliseconds(0), {}, std::move(didStop));
}

void KLMultiOrientationViewController::showBackdrop() {
  if (!isViewLoaded() || !view()->parentItem() || backdrop_) return;
  QQuickItem* parent = view()->parentItem();
  backdrop_ = ui::loadInterface(QStringLiteral("Backdrop"), {});
  backdrop_->setParentItem(parent);
  backdrop_->setSize(parent->size());
  backdrop_->stackBefore(view());
}

void KLMultiOrientationViewController::hideBackdrop() {
  if (!backdrop_) return;
  backdrop_->setParentItem(nullptr);
  backdrop_->deleteLater();
  backdrop_ = nullptr;
}

ui::TransitionSpec KLMultiOrientationViewController::showTransition() const {
  return KLModalPresentation::kMoveIn;
}
ui::TransitionSpec KLMultiOrientationViewController::hideTransition() const {
  return KLModalPresentation::kMoveOut;
}

void KLMultiOrientationViewController::showModalInView(QQuickItem* inView, ViewController* parentController) {
  parentController_ = parentController;
  shownModally_ = true;
  QQuickItem* layer = KLModalPresentation::layerFor(inView);
  view()->setParentItem(layer);
  if (turnsWhenShown() && allowRotate_) {
    isPortraitOrientation();
    klRotateToMatchDeviceAnimated(view(), false, orientStatusBar_);
    // A resized window turns the panel again (at once) to its new shape.
    QPointer<KLMultiOrientationViewController> self(this);
    ui::ParentSizeFollower::follow(view(), [self](QQuickItem* item, QSizeF) {
      if (self && !self->isTurning()) klRotateToMatchDeviceAnimated(item, false, false);
    });
  } else {
    ui::ParentSizeFollower::follow(view());
  }
  KLModalPresentation::show(view(), inView, showTransition());
}

void KLMultiOrientationViewController::hideModalView() {
  if (!shownModally_) return;
  shownModally_ = false;
  if (!parentController_ && allowRotate_) ui::Device::shared().setStatusBarOrientation(1, true);
  QPointer<KLMultiOrientationViewController> self(this);
  KLModalPresentation::hide(view(), hideTransition(), [self](const QString&, bool) {
    if (self && !self->parent()) self->deleteLater();
  });
}
