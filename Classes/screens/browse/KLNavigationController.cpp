#include "Classes/screens/browse/KLNavigationController.h"

#include <QPointer>

#include "Classes/screens/browse/KLModalPresentation.h"
#include "Platform/ui/ParentSizeFollower.h"

KLNavigationController::KLNavigationController(ui::ViewController* root, QObject* parent)
    : ui::NavigationController(root, parent) {}

void KLNavigationController::showModalInView(QQuickItem* inView) {
  shownModally_ = true;
  view()->setParentItem(KLModalPresentation::layerFor(inView));
  ui::ParentSizeFollower::follow(view());
  if (ViewController* top = topViewController()) top->viewWillAppear(true);
  KLModalPresentation::show(view(), inView, KLModalPresentation::kMoveIn);
  if (ViewController* top = topViewController()) top->viewDidAppear(true);
}

void KLNavigationController::hideModalView() {
  if (!shownModally_) return;
  shownModally_ = false;
  QPointer<KLNavigationController> self(this);
  KLModalPresentation::hide(view(), KLModalPresentation::kMoveOut, [self](const QString&, bool) {
    if (self && !self->parent()) self->deleteLater();
  });
}
