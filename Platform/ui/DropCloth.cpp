#include "Platform/ui/DropCloth.h"

#include <QMouseEvent>
#include <QPointer>
#include <QTouchEvent>

namespace ui {

DropCloth::DropCloth(Touched touched, QQuickItem* parent) : QQuickItem(parent), touched_(std::move(touched)) {
  setAcceptedMouseButtons(Qt::AllButtons);
  setAcceptTouchEvents(true);
}

void DropCloth::report(QPointF scenePoint) {
  if (touched_) touched_(scenePoint);
}

void DropCloth::mousePressEvent(QMouseEvent* event) {
  event->accept();
  report(event->scenePosition());
}

void DropCloth::touchEvent(QTouchEvent* event) {
  event->accept();
  for (const QEventPoint& point : event->points())
    if (point.state() == QEventPoint::State::Pressed) {
      report(point.scenePosition());
      return;
    }
}

}  // namespace ui
