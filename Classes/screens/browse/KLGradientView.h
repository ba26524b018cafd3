#pragma once

// A view filled with a linear gradient from its top edge (topColor) to its bottom edge (bottomColor).

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QQuickPaintedItem>

class KLGradientView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor topColor READ topColor WRITE setTopColor NOTIFY colorsChanged)
  Q_PROPERTY(QColor bottomColor READ bottomColor WRITE setBottomColor NOTIFY colorsChanged)
 public:
  explicit KLGradientView(QQuickItem* parent = nullptr);
  QColor topColor() const { return top_; }
  void setTopColor(const QColor& color);
  QColor bottomColor() const { return bottom_; }
  void setBottomColor(const QColor& color);
  void paint(QPainter* painter) override;

 signals:
  void colorsChanged();

 private:
  QColor top_ = QColor::fromRgbF(0.25, 0.25, 0.25);
  QColor bottom_ = QColor::fromRgbF(0.75, 0.75, 0.75);
};
