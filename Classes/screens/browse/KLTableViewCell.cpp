#include "Classes/screens/browse/KLTableViewCell.h"

#include "Classes/screens/browse/KLColors.h"

KLTableViewCell::KLTableViewCell(QQuickItem* parent)
    : QQuickItem(parent), textColor_(klTableTextColor()), selectedTextColor_(klTableSelectedTextColor()) {}

namespace {
template <typename T>
bool change(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}
}  // namespace

void KLTableViewCell::setText(const QString& text) {
  if (change(text_, text)) emit changed();
}
void KLTableViewCell::setImage(const QString& image) {
  if (change(image_, image)) emit changed();
}
void KLTableViewCell::setTextColor(const QColor& color) {
  if (change(textColor_, color)) emit changed();
}
void KLTableViewCell::setSelectedTextColor(const QColor& color) {
  if (change(selectedTextColor_, color)) emit changed();
}
void KLTableViewCell::setSelected(bool selected) {
  if (change(selected_, selected)) emit changed();
}
void KLTableViewCell::setSelectable(bool selectable) {
  if (change(selectable_, selectable)) emit changed();
}
void KLTableViewCell::setSeparatorLine(bool on) {
  if (change(separatorLine_, on)) emit changed();
}
void KLTableViewCell::setActivityIndicatorVisible(bool visible) {
  if (change(activity_, visible)) emit changed();
}
