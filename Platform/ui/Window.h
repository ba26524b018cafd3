#pragma once

// The application's window: our own status bar at the top ("StatusBar" description, bound to
// ui::Device), the root screen below it, a layer for modal panels over the whole window, the pop-up
// layer above that (menus on their drop cloths), and the alert layer on top. Sizes are in points
// (Qt's device-independent pixels): 320 x 480 by default, resizable, scaled on HiDPI screens.
//
// Keyboard shortcuts of a desktop stand in for a phone's sensors and system events: Ctrl+arrows turn
// the device (up portrait, down upside down, left and right landscape), Ctrl+Page Up / Page Down lay
// it face up / down, Ctrl+Shift+M sends a memory warning, Ctrl+Q quits. Other shortcuts can be
// added. The window cannot be made smaller than kMinimumSize, where every screen's titles and
// buttons still fit.

#include <QImage>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/ui/ViewController.h"

namespace ui {

class DropCloth;

class Window : public QObject {
  Q_OBJECT
 public:
  static constexpr qreal kStatusBarHeight = 20;
  static constexpr QSize kMinimumSize{300, 440};

  explicit Window(QSize points = {320, 480});
  ~Window() override;

  // The one window of the application (the last made), or nullptr.
  static Window* main();
  // The window showing item, or nullptr.
  static Window* of(QQuickItem* item);

  QQuickWindow* quickWindow() const { return window_.get(); }
  QQuickItem* rootArea() const { return rootArea_; }
  QQuickItem* modalLayer() const { return modalLayer_; }
  QQuickItem* popUpLayer() const { return popUpLayer_; }
  QQuickItem* alertLayer() const { return alertLayer_; }

  // A drop cloth over the whole window in the pop-up layer, for a pop-up the caller places in it.
  DropCloth* addDropCloth(std::function<void(QPointF windowPoint)> touched);

  // Places controller's view in the root area (not owned).
  void setRootViewController(ViewController* controller);
  ViewController* rootViewController() const { return root_; }

  void show();
  // A picture of what the window shows now (renders a frame when needed).
  QImage grab();

  // The newest shortcut for a key sequence wins. Returns an id for removeShortcut.
  int addShortcut(const QKeySequence& keys, std::function<void()> action);
  void removeShortcut(int id);

  // What Ctrl+Q does: ends the application (Application::quit) unless replaced.
  std::function<void()> onQuit;

 signals:
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<QQuickWindow> window_;
  QPointer<QQuickItem> statusBar_, rootArea_, modalLayer_, popUpLayer_, alertLayer_;
  QPointer<ViewController> root_;
  struct Shortcut {
    int id;
    QKeySequence keys;
    std::function<void()> action;
  };
  std::vector<Shortcut> shortcuts_;
  int nextShortcutId_ = 1;
};

}  // namespace ui
