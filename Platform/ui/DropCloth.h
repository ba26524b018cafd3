#pragma once

// The clear cover a pop-up (a menu's list) sits on: it spans the whole window in the window's pop-up
// layer, above the screens and modal panels and below alerts. A touch or click on the cloth outside
// the pop-up reaches nothing beneath it; the cloth reports where it landed (window points), so that
// the menu closes and may open a neighbour under that point. The pop-up is placed as a child of the
// cloth; deleting the cloth (deleteLater from its own handler) closes both.

#include <QPointF>
#include <QQuickItem>
#include <functional>

namespace ui {

class DropCloth : public QQuickItem {
  Q_OBJECT
 public:
  using Touched = std::function<void(QPointF windowPoint)>;

  explicit DropCloth(Touched touched, QQuickItem* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void touchEvent(QTouchEvent* event) override;

 private:
  void report(QPointF scenePoint);
  Touched touched_;
};

}  // namespace ui
