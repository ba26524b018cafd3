#include "Classes/screens/browse/KLGradientView.h"

#include <QLinearGradient>
#include <QPainter>

KLGradientView::KLGradientView(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void KLGradientView::setTopColor(const QColor& color) {
  top_ = color;
  emit colorsChanged();
  update();
}

void KLGradientView::setBottomColor(const QColor& color) {
  bottom_ = color;
  emit colorsChanged();
  update();
}

void KLGradientView::paint(QPainter* painter) {
  QLinearGradient gradient(QPointF(width() / 2, 0), QPointF(width() / 2, height()));
  gradient.setColorAt(0, top_);
  gradient.setColorAt(1, bottom_);
  painter->fillRect(boundingRect(), gradient);
}
