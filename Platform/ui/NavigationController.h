#pragma once

// A navigation stack of our own: the controller owns the stack of screens and places their views
// below a bar ("NavigationController" description: the top screen's title or title image, a back
// button from the second screen on, the top screen's bar buttons). Push and pop slide the views
// (animation "NavigationPush" / "NavigationPop", 350 ms) and send the appearance events: the screen
// that comes gets will/did appear, the one that goes will/did disappear. A push or pop asked while
// one runs first takes the running one to its end.

#include <QtQml/qqmlregistration.h>

#include <QAbstractAnimation>
#include <QColor>
#include <QList>
#include <QPointer>

#include "Platform/ui/ViewController.h"

namespace ui {

class NavigationController : public ViewController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(ui::ViewController* topViewController READ topViewController NOTIFY stackChanged)
  Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY stackChanged)
  Q_PROPERTY(QString backTitle READ backTitle NOTIFY stackChanged)
  Q_PROPERTY(QColor barTintColor READ barTintColor WRITE setBarTintColor NOTIFY barChanged)
  Q_PROPERTY(bool barHidden READ barHidden WRITE setBarHidden NOTIFY barChanged)
  Q_PROPERTY(qreal barHeight READ barHeight CONSTANT)
 public:
  static constexpr qreal kBarHeight = 44;

  // Takes ownership of root.
  explicit NavigationController(ViewController* root, QObject* parent = nullptr,
                                QString interfaceName = QStringLiteral("NavigationController"));
  ~NavigationController() override;

  // Takes ownership of controller (the stack deletes what it pops).
  void pushViewController(ViewController* controller, bool animated);
  Q_INVOKABLE void popViewControllerAnimated(bool animated);
  void popToViewController(ViewController* controller, bool animated);
  void popToRootViewControllerAnimated(bool animated);

  const QList<ViewController*>& viewControllers() const { return stack_; }
  ViewController* topViewController() const { return stack_.isEmpty() ? nullptr : stack_.back(); }
  ViewController* rootViewController() const { return stack_.isEmpty() ? nullptr : stack_.front(); }
  bool isAnimating() const { return !pendingFinish_.isNull() || finishing_; }

  bool canGoBack() const { return stack_.size() > 1; }
  QString backTitle() const;
  QColor barTintColor() const { return barTintColor_; }
  void setBarTintColor(const QColor& color);
  bool barHidden() const { return barHidden_; }
  void setBarHidden(bool hidden);
  qreal barHeight() const { return kBarHeight; }

 signals:
  void stackChanged();
  void barChanged();

 protected:
  void viewDidLoad() override;
  // Appearance events, sent around each change of the top screen; subclasses may add to them.
  virtual void willShow(ViewController* coming, ViewController* going, bool animated);
  virtual void didShow(ViewController* coming, ViewController* going, bool animated);

 private:
  QObject* topObject() const { return topViewController(); }
  void finishRunning();
  void layoutContent();
  // Moves from going to coming (push: forward; pop: back), deleting the popped controllers at the end.
  void transition(ViewController* coming, ViewController* going, bool forward, bool animated,
                  QList<ViewController*> popped);

  QList<ViewController*> stack_;
  QPointer<QQuickItem> content_;
  QColor barTintColor_{10, 110, 212};
  bool barHidden_ = false;
  QPointer<QAbstractAnimation> pendingFinish_;
  bool finishing_ = false;
  std::function<void()> finishTransition_;
};

}  // namespace ui
