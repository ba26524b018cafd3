#pragma once

// Keeps an item laid out in whatever item holds it: the layout runs at once, whenever the item moves
// to another parent, and whenever that parent is resized. Panels, modal screens and the sign-up form
// fill their layer this way, so they are right even when they were made before the window had a
// size, and they follow the window when it is resized.
//
// The default layout gives the item its parent's size and leaves its position alone (transitions
// move panels in and out). The follower is a child of the item and goes with it.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <functional>

namespace ui {

class ParentSizeFollower : public QObject {
  Q_OBJECT
 public:
  using Layout = std::function<void(QQuickItem* item, QSizeF parentSize)>;

  // The item's size becomes its parent's.
  static void fill(QQuickItem* item, QSizeF parentSize);

  // Makes item follow its parent with layout from now on (replacing a layout given before).
  static ParentSizeFollower* follow(QQuickItem* item, Layout layout = &ParentSizeFollower::fill);
  // The follower of item, or nullptr.
  static ParentSizeFollower* of(QQuickItem* item);

  ~ParentSizeFollower() override;

  // Runs the layout now (nothing without a parent).
  void relayout();

 private:
  ParentSizeFollower(QQuickItem* item, Layout layout);
  void watchParent();

  QQuickItem* item_;
  Layout layout_;
  QPointer<QQuickItem> parent_;
  QMetaObject::Connection width_, height_;
};

}  // namespace ui
