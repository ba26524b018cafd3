#pragma once

// The base of every screen that turns with the device. Turning runs three phases, each when the one
// before has stopped: "beforeRotate"; then "duringRotate" together with the view's own turn
// ("KLRotation"), behind a black backdrop; when both have stopped, "afterRotate", and the backdrop goes.
// Subclasses animate their own parts in the phases; the base animates nothing in them. A reading
// that comes while a turn runs is taken up when it has ended.

#include <QtQml/qqmlregistration.h>

#include <QPointer>
#include <QQuickItem>

#include "Platform/ui/Animation.h"
#include "Platform/ui/ViewController.h"

class KLMultiOrientationViewController : public ui::ViewController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(bool portrait READ isPortrait NOTIFY portraitChanged)
 public:
  explicit KLMultiOrientationViewController(QString interfaceName, QObject* parent = nullptr);
  ~KLMultiOrientationViewController() override;

  bool allowRotate() const { return allowRotate_; }
  void setAllowRotate(bool allow) { allowRotate_ = allow; }
  bool orientStatusBar() const { return orientStatusBar_; }
  void setOrientStatusBar(bool orient) { orientStatusBar_ = orient; }
  bool isPortrait() const { return isPortrait_; }
  int animationsComplete() const { return animationsComplete_; }
  ViewController* parentController() const { return parentController_; }
  QQuickItem* backdropView() const { return backdrop_; }
  bool isTurning() const { return turning_; }

  // Whether the screen takes the device orientation (1 to 4; portrait only while allowRotate is off).
  bool shouldAutorotateToInterfaceOrientation(int orientation) const;
  // Portrait unless allowRotate is on and the device is in landscape; other readings keep the shape.
  bool isPortraitOrientation();

  // Shows the screen's view modally over inView's window (move in from the top, "KLMoveIn"). A
  // screen shown without a QObject parent owns itself (make it with new): it deletes itself once its
  // hide transition has stopped.
  virtual void showModalInView(QQuickItem* inView, ViewController* parentController = nullptr);
  virtual void hideModalView();
  bool isShownModally() const { return shownModally_; }

  void showBackdrop();
  void hideBackdrop();

 signals:
  void portraitChanged();

 protected:
  virtual void animateBeforeOrientation(bool fromPortrait, bool toPortrait, ui::DidStop didStop);
  virtual void animateDuringOrientation(bool fromPortrait, bool toPortrait, ui::DidStop didStop);
  virtual void animateAfterOrientation(bool fromPortrait, bool toPortrait, ui::DidStop didStop);
  virtual ui::TransitionSpec showTransition() const;
  virtual ui::TransitionSpec hideTransition() const;
  // Whether showing turns the view to the device at once.
  virtual bool turnsWhenShown() const { return true; }

 private:
  void onDeviceOrientation(int reading);
  void turn();
  void setPortrait(bool portrait);

  bool allowRotate_ = true;
  bool orientStatusBar_ = true;
  bool isPortrait_ = true;
  int animationsComplete_ = 0;
  bool turning_ = false;
  bool turnPending_ = false;
  bool shownModally_ = false;
  QPointer<ViewController> parentController_;
  QPointer<QQuickItem> backdrop_;
};
