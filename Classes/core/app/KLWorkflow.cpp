#include "Classes/core/app/KLWorkflow.h"

#include "Classes/core/app/KLRootViewController.h"
#include "Classes/screens/browse/KLColors.h"
#include "Classes/screens/browse/KLSettingsViewController.h"
#include "Platform/base/Localized.h"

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
  auto layout = [view, rootView] {
    view->setPosition({0, 0});
    view->setSize({rootView->width(), std::max<qreal>(0, rootView->height() - kTabBarHeight)});
  };
  connect(rootView, &QQuickItem::widthChanged, view, layout);
  connect(rootView, &QQuickItem::heightChanged, view, layout);
  layout();
  if (ui::ViewController* top = navigationController_->topViewController()) {
    top->viewWillAppear(false);
    top->viewDidAppear(false);
  }
}

void KLWorkflow::popWorkflow() {
  if (!navigationController_) return;
  if (ui::ViewController* top = navigationController_->topViewController()) top->viewWillDisappear(false);
  navigationController_->popToRootViewControllerAnimated(true);
  if (navigationController_->isViewLoaded()) {
    QQuickItem* view = navigationController_->view();
    if (view->parentItem()) view->parentItem()->disconnect(view);
    view->setParentItem(nullptr);
  }
  delete navigationController_.data();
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
    first = settings;
  }
  KLWorkflow::pushWorkflowOntoViewController(parent, first);
}
