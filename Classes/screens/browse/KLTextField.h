#pragma once

// The text field of the sign-in and sign-up forms: a text input with a clear button at its right
// edge. Its rule: while leaveSpaceForRightView is on (it is after creation), the editing rectangle
// ends 10 points before the left edge of the clear button's rectangle, so that typed text never runs
// under the button; off, it runs to the field's inset. The "FormTextField" description places the
// input in editingRect and the clear button in clearButtonRect.

#include <QtQml/qqmlregistration.h>

#include <QQuickItem>
#include <QRectF>

class KLTextField : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool leaveSpaceForRightView READ leaveSpaceForRightView WRITE setLeaveSpaceForRightView NOTIFY
                 rectsChanged)
  Q_PROPERTY(QRectF clearButtonRect READ clearButtonRect NOTIFY rectsChanged)
  Q_PROPERTY(QRectF editingRect READ editingRect NOTIFY rectsChanged)
 public:
  static constexpr qreal kInset = 8;
  static constexpr qreal kClearButtonSize = 19;
  static constexpr qreal kRightViewGap = 10;

  explicit KLTextField(QQuickItem* parent = nullptr);

  bool leaveSpaceForRightView() const { return leaveSpaceForRightView_; }
  void setLeaveSpaceForRightView(bool leave);

  QRectF clearButtonRect() const;
  QRectF editingRect() const;

 signals:
  void rectsChanged();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  bool leaveSpaceForRightView_ = true;
};
