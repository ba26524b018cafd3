#include "Classes/screens/browse/KLTextField.h"

#include <algorithm>

KLTextField::KLTextField(QQuickItem* parent) : QQuickItem(parent) {}

void KLTextField::setLeaveSpaceForRightView(bool leave) {
  if (leave == leaveSpaceForRightView_) return;
  leaveSpaceForRightView_ = leave;
  emit rectsChanged();
}

QRectF KLTextField::clearButtonRect() const {
  return {width() - kInset - kClearButtonSize, (height() - kClearButtonSize) / 2, kClearButtonSize,
          kClearButtonSize};
}

QRectF KLTextField::editingRect() const {
  qreal right = leaveSpaceForRightView_ ? clearButtonRect().left() - kRightViewGap : width() - kInset;
  return {kInset, 0, std::max<qreal>(0, right - kInset), height()};
}

void KLTextField::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) emit rectsChanged();
}
