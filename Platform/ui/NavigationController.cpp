#include "Platform/ui/NavigationController.h"

#include <QAbstractAnimation>

#include "Platform/ui/Animation.h"

namespace ui {

namespace {
constexpr std::chrono::milliseconds kSlideDuration{350};
}

NavigationController::NavigationController(ViewController* root, QObject* parent, QString interfaceName)
    : ViewController(std::move(interfaceName), parent) {
  if (root) {
    root->setParent(this);
    root->navigationController_ = this;
    stack_.push_back(root);
  }
}

NavigationController::~NavigationController() {
  // The running slide's end would send appearance events to screens that are going away with the
  // stack: drop it before stopping the slide.
  finishTransition_ = nullptr;
  if (pendingFinish_) pendingFinish_->stop();
  for (ViewController* c : stack_) c->navigationController_ = nullptr;
}

void NavigationController::viewDidLoad() {
  content_ = new QQuickItem(view());
  content_->setClip(true);
  connect(view(), &QQuickItem::widthChanged, this, &NavigationController::layoutContent);
  connect(view(), &QQuickItem::heightChanged, this, &NavigationController::layoutContent);
  layoutContent();
  if (ViewController* top = topViewController()) top->placeView(content_);
}

void NavigationController::layoutContent() {
  if (!content_) return;
  qreal top = barHidden_ ? 0 : kBarHeight;
  content_->setPosition({0, top});
  content_->setSize({view()->width(), std::max<qreal>(0, view()->height() - top)});
}

QString NavigationController::backTitle() const {
  return stack_.size() > 1 ? stack_[stack_.size() - 2]->title() : QString();
}

void NavigationController::setBarTintColor(const QColor& color) {
  if (color == barTintColor_) return;
  barTintColor_ = color;
  emit barChanged();
}

void NavigationController::setBarHidden(bool hidden) {
  if (hidden == barHidden_) return;
  barHidden_ = hidden;
  layoutContent();
  emit barChanged();
}

void NavigationController::finishRunning() {
  if (!pendingFinish_) return;
  Animation::stop(pendingFinish_.data());
}

void NavigationController::willShow(ViewController* coming, ViewController* going, bool animated) {
  if (going) going->viewWillDisappear(animated);
  if (coming) coming->viewWillAppear(animated);
}

void NavigationController::didShow(ViewController* coming, ViewController* going, bool animated) {
  if (going) going->viewDidDisappear(animated);
  if (coming) coming->viewDidAppear(animated);
}

void NavigationController::pushViewController(ViewController* controller, bool animated) {
  if (!controller || stack_.contains(controller)) return;
  finishRunning();
  ViewController* going = topViewController();
  controller->setParent(this);
  controller->navigationController_ = this;
  stack_.push_back(controller);
  emit stackChanged();
  transition(controller, going, true, animated, {});
}

void NavigationController::popViewControllerAnimated(bool animated) {
  if (stack_.size() < 2) return;
  popToViewController(stack_[stack_.size() - 2], animated);
}

void NavigationController::popToRootViewControllerAnimated(bool animated) {
  if (!stack_.isEmpty()) popToViewController(stack_.front(), animated);
}

void NavigationController::popToViewController(ViewController* controller, bool animated) {
  finishRunning();
  qsizetype index = stack_.indexOf(controller);
  if (index < 0 || index == stack_.size() - 1) return;
  ViewController* going = topViewController();
  QList<ViewController*> popped = stack_.mid(index + 1);
  stack_.resize(index + 1);
  emit stackChanged();
  transition(controller, going, false, animated, popped);
}

void NavigationController::transition(ViewController* coming, ViewController* going, bool forward,
                                      bool animated, QList<ViewController*> popped) {
  willShow(coming, going, animated);
  auto finish = [this, coming, going, animated, popped] {
    if (going && going->isViewLoaded()) going->view()->setVisible(false);
    if (coming->isViewLoaded()) coming->view()->setX(0);
    didShow(coming, going, animated);
    for (ViewController* c : popped) {
      c->navigationController_ = nullptr;
      c->deleteLater();
    }
  };
  if (!isViewLoaded() || !content_) {
    finish();
    return;
  }
  coming->placeView(content_);
  coming->view()->setVisible(true);
  coming->view()->setZ(forward ? 1 : 0);
  if (going && going->isViewLoaded()) going->view()->setZ(forward ? 0 : 1);
  if (!animated) {
    finish();
    return;
  }
  const qreal width = content_->width();
  coming->view()->setX(forward ? width : -width * 0.3);
  std::vector<PropertyChange> changes{{coming->view(), "x", 0.0}};
  if (going && going->isViewLoaded()) changes.push_back({going->view(), "x", forward ? -width * 0.3 : width});
  QString name = forward ? QStringLiteral("NavigationPush") : QStringLiteral("NavigationPop");
  finishTransition_ = finish;
  QPointer<NavigationController> self(this);
  pendingFinish_ = Animation::run(name, kSlideDuration, std::move(changes), [self](const QString&, bool) {
    if (!self) return;
    self->finishing_ = true;
    auto done = std::move(self->finishTransition_);
    self->finishTransition_ = nullptr;
    self->pendingFinish_ = nullptr;
    if (done) done();
    self->finishing_ = false;
  });
}

}  // namespace ui
