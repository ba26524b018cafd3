#include "Platform/ui/TabBar.h"

namespace ui {

void TabBarItem::setBadgeValue(const QString& badge) {
  if (badge == badge_) return;
  badge_ = badge;
  emit changed();
}

void TabBarItem::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  emit changed();
}

TabBarItem* TabBar::addItem(const QString& title, const QString& icon, int tag) {
  auto* item = new TabBarItem(title, icon, tag, this);
  items_.push_back(item);
  return item;
}

TabBarItem* TabBar::itemWithTag(int tag) const {
  for (TabBarItem* item : items_)
    if (item->tag() == tag) return item;
  return nullptr;
}

void TabBar::setSelectedIndex(int index) {
  if (index < 0 || index >= items_.size()) index = -1;
  if (index == selected_) return;
  selected_ = index;
  emit selectionChanged();
}

void TabBar::userSelected(int index) {
  if (index < 0 || index >= items_.size() || !items_[index]->enabled()) return;
  setSelectedIndex(index);
  if (didSelectItem) didSelectItem(items_[index]);
}

}  // namespace ui
