#pragma once

// A screen: a controller that holds the screen's state and rules, and a view loaded from its
// interface description, Resources/ui/NAME.qml. The description binds to the controller (given to it
// as the required property `controller`) and calls its invokable actions; the controller never
// reaches into the description. Controllers of the screens know nothing of items; this class and
// the containers of Platform/ui place views, the way a view hierarchy does.
//
// Life of the view: loaded on first use of view() (viewDidLoad), appearance events sent by whoever
// shows or hides it (a navigation stack, a window, a modal presenter).

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>

class QQmlEngine;

namespace ui {

class NavigationController;

class ViewController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
  // The navigation item: what a navigation bar shows while this screen is on top.
  Q_PROPERTY(QString titleImage READ titleImage NOTIFY navigationItemChanged)
  Q_PROPERTY(QString leftButtonTitle READ leftButtonTitle NOTIFY navigationItemChanged)
  Q_PROPERTY(QString rightButtonTitle READ rightButtonTitle NOTIFY navigationItemChanged)
  Q_PROPERTY(bool rightButtonEnabled READ rightButtonEnabled NOTIFY navigationItemChanged)
  Q_PROPERTY(bool hidesBackButton READ hidesBackButton NOTIFY navigationItemChanged)
 public:
  // interfaceName: the description's file name without ".qml" (empty: a plain empty view).
  explicit ViewController(QString interfaceName, QObject* parent = nullptr);
  ~ViewController() override;

  const QString& interfaceName() const { return interfaceName_; }
  QQuickItem* view();
  bool isViewLoaded() const { return view_ != nullptr; }

  QString title() const { return title_; }
  void setTitle(const QString& title);

  QString titleImage() const { return titleImage_; }
  QString leftButtonTitle() const { return leftButtonTitle_; }
  QString rightButtonTitle() const { return rightButtonTitle_; }
  bool rightButtonEnabled() const { return rightButtonEnabled_; }
  bool hidesBackButton() const { return hidesBackButton_; }
  void setTitleImage(const QString& image);
  void setLeftButtonTitle(const QString& title);
  void setRightButtonTitle(const QString& title);
  void setRightButtonEnabled(bool enabled);
  void setHidesBackButton(bool hides);
  // The bar's buttons, tapped.
  Q_INVOKABLE virtual void leftButtonTapped() {}
  Q_INVOKABLE virtual void rightButtonTapped() {}

  // The navigation stack this screen is on, if any.
  NavigationController* navigationController() const { return navigationController_; }

  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}

  // Places view() inside parent filling rect (parent's coordinates); geometry follows parent's size
  // when fill is true.
  void placeView(QQuickItem* parent, bool fill = true);

  // Extra initial properties for the description (besides `controller`).
  virtual QVariantMap interfaceProperties() const { return {}; }

 signals:
  void titleChanged();
  void navigationItemChanged();

 protected:
  virtual void loadView();
  // Deletes the view now (a controller whose view binds to its members calls it first in its destructor).
  void unloadView();

 private:
  friend class NavigationController;
  QString interfaceName_;
  QString title_;
  QString titleImage_, leftButtonTitle_, rightButtonTitle_;
  bool rightButtonEnabled_ = true;
  bool hidesBackButton_ = false;
  QPointer<QQuickItem> view_;
  NavigationController* navigationController_ = nullptr;
  QMetaObject::Connection fillWidth_, fillHeight_;
};

// Puts item in parent at (0, 0), keeping its size equal to parent's from now on.
void fillParent(QQuickItem* item, QQuickItem* parent);

// The process's QML engine, where interface descriptions are loaded; made on first use.
QQmlEngine& engine();
// Loads Resources/ui/NAME.qml with the given initial properties; on any error it prints the
// description's errors once on stderr and returns an empty item (never nullptr).
QQuickItem* loadInterface(const QString& name, const QVariantMap& properties);
// Errors met while loading interface descriptions (for tests: a description must load cleanly).
QStringList interfaceErrors();

}  // namespace ui
