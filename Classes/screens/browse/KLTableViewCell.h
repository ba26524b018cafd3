#pragma once

// The cell of every list screen. Its rules: a selected cell's text takes selectedTextColor, otherwise
// textColor; a cell that is not selectable shows no selection; the activity indicator shows only when
// asked; the separator is drawn when separatorLine is on. The "TableViewCell" description draws it
// (label truncated in the middle, image, indicator, separator images).

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QFont>
#include <QQuickItem>

class KLTableViewCell : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  Q_PROPERTY(QString image READ image WRITE setImage NOTIFY changed)
  Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY changed)
  Q_PROPERTY(QColor selectedTextColor READ selectedTextColor WRITE setSelectedTextColor NOTIFY changed)
  Q_PROPERTY(bool selected READ isSelected WRITE setSelected NOTIFY changed)
  Q_PROPERTY(bool selectable READ selectable WRITE setSelectable NOTIFY changed)
  Q_PROPERTY(bool separatorLine READ separatorLine WRITE setSeparatorLine NOTIFY changed)
  Q_PROPERTY(bool activityIndicatorVisible READ activityIndicatorVisible WRITE setActivityIndicatorVisible
                 NOTIFY changed)
  Q_PROPERTY(QColor currentTextColor READ currentTextColor NOTIFY changed)
  Q_PROPERTY(bool selectionShown READ selectionShown NOTIFY changed)
 public:
  explicit KLTableViewCell(QQuickItem* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  QString image() const { return image_; }
  void setImage(const QString& image);
  QColor textColor() const { return textColor_; }
  void setTextColor(const QColor& color);
  QColor selectedTextColor() const { return selectedTextColor_; }
  void setSelectedTextColor(const QColor& color);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  bool selectable() const { return selectable_; }
  void setSelectable(bool selectable);
  bool separatorLine() const { return separatorLine_; }
  void setSeparatorLine(bool on);
  bool activityIndicatorVisible() const { return activity_; }
  void setActivityIndicatorVisible(bool visible);

  QColor currentTextColor() const { return selected_ ? selectedTextColor_ : textColor_; }
  bool selectionShown() const { return selected_ && selectable_; }

 signals:
  void changed();

 private:
  QString text_, image_;
  QColor textColor_, selectedTextColor_;
  bool selected_ = false, selectable_ = true, separatorLine_ = false, activity_ = false;
};
