#include "Classes/screens/browse/KLTableViewCell.h"

#include "Classes/screens/browse/KLColors.h"
#include "Platform/ui/PropertyChange.h"

KLTableViewCell::KLTableViewCell(QQuickItem* parent)
    : QQuickItem(parent), textColor_(klTableTextColor()), selectedTextColor_(klTableSelectedTextColor()) {}

void KLTableViewCell::setText(const QString& text) {
  if (ui::assignIfChanged(text_, text)) emit changed();
}
void KLTableViewCell::setImage(const QString& image) {
  if (ui::assignIfChanged(image_, image)) emit changed();
}
void KLTableViewCell::setTextColor(const QColor& color) {
  if (ui::assignIfChanged(textColor_, color)) emit changed();
}
void KLTableViewCell::setSelectedTextColor(const QColor& color) {
  if (ui::assignIfChanged(selectedTextColor_, color)) emit changed();
}
void KLTableViewCell::setSelected(bool selected) {
  if (ui::assignIfChanged(selected_, selected)) emit changed();
}
void KLTableViewCell::setSelectable(bool selectable) {
  if (ui::assignIfChanged(selectable_, selectable)) emit changed();
}
void KLTableViewCell::setSeparatorLine(bool on) {
  if (ui::assignIfChanged(separatorLine_, on)) emit changed();
}
void KLTableViewCell::setActivityIndicatorVisible(bool visible) {
  if (ui::assignIfChanged(activity_, visible)) emit changed();
}
