#include "Classes/core/app/KLWorkflow.h"

#include "Classes/core/app/KLRootViewController.h"
#include "Classes/screens/browse/KLColors.h"
#include "Classes/screens/browse/KLSettingsViewController.h"
#include "Platform/base/Localized.h"
#include "Platform/ui/ParentSizeFollower.h"

KLWorkflow::KLWorkflow(KLWorkflowContext context) : context_(std::move(context)) {}

KLWorkflow::~KLWorkflow() {
  if (navigationController_) {
    if (ui::ViewController* top = navigationController_->topViewController()) top->viewWillDisappear(false);
    delete navigationController_.data();
  }
}

void KLWorkflow::pushWorkflowOntoViewController(KLRootViewController* parent, ui::ViewController* first) {
  parentViewController_ = parent;
  if (!navigationController_) navigationController_ = new KLNavigationController(first, this);
  navigationController_->setBarTintColor(klNavigationBarTintColor());
  QQuickItem* rootView = parent->view();
  QQuickItem* view = navigationController_->view();
  view->setParentItem(rootView);
  view->setZ(0);
  ui::ParentSizeFollower::follow(view, [](QQuickItem* item, QSizeF size) {
    item->setPosition({0, 0});
    item->setSize({size.width(), std::max<qreal>(0, size.height() - kTabBarHeight)});
  });
  if (ui::ViewController* top = navigationController_->topViewController()) {
    top->viewWillAppear(false);
    top->viewDidAppear(false);
  }
}

void KLWorkflow::popWorkflow() {
  if (!navigationController_) return;
  if (ui::ViewController* top = navigationController_->topViewController()) top->viewWillDisappear(false);
  navigationController_->popToRootViewControllerAnimated(true);
  if (navigationController_->isViewLoaded()) navigationController_->view()->setParentItem(nullptr);
  // A button of one of the stack's screens may have started this (signing in from the settings
  // screen): its QML handler is still running, so the stack and its screens go on the next turn of
  // the loop, not now.
  KLNavigationController* stack = navigationController_;
  navigationController_ = nullptr;
  stack->setParent(nullptr);
  stack->deleteLater();
  parentViewController_ = nullptr;
}

KLPlainWorkflow::KLPlainWorkflow(KLWorkflowContext context, QString titleKey)
    : KLWorkflow(std::move(context)), titleKey_(std::move(titleKey)) {}

void KLPlainWorkflow::pushWorkflowOntoViewController(KLRootViewController* parent) {
  ui::ViewController* first = nullptr;
  if (!navigationController()) {
    first = new ui::ViewController(QStringLiteral("PlainScreen"));
    first->setTitle(QString::fromStdString(base::localized(titleKey_.toStdString())));
  }
  KLWorkflow::pushWorkflowOntoViewController(parent, first);
}

void KLSettingsWorkflow::pushWorkflowOntoViewController(KLRootViewController* parent) {
  ui::ViewController* first = nullptr;
  if (!navigationController()) {
    auto* settings = new KLSettingsViewController(context_.session, loginInfo_);
    settings->setClearOnSignOut(clearOnSignOut_);
    settings->setRememberedCredentials(credentials_);
    first = settings;
  }
  KLWorkflow::pushWorkflowOntoViewController(parent, first);
}
