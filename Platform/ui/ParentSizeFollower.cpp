#include "Platform/ui/ParentSizeFollower.h"

#include <QHash>

namespace ui {
namespace {

// Each item's follower, kept here rather than looked up among the item's children.
QHash<const QQuickItem*, ParentSizeFollower*>& followers() {
  static QHash<const QQuickItem*, ParentSizeFollower*> all;
  return all;
}

}  // namespace

void ParentSizeFollower::fill(QQuickItem* item, QSizeF parentSize) { item->setSize(parentSize); }

ParentSizeFollower::ParentSizeFollower(QQuickItem* item, Layout layout)
    : QObject(item), item_(item), layout_(std::move(layout)) {
  followers().insert(item_, this);
  connect(item_, &QQuickItem::parentChanged, this, &ParentSizeFollower::watchParent);
}

ParentSizeFollower::~ParentSizeFollower() { followers().remove(item_); }

ParentSizeFollower* ParentSizeFollower::of(QQuickItem* item) { return followers().value(item, nullptr); }

ParentSizeFollower* ParentSizeFollower::follow(QQuickItem* item, Layout layout) {
  if (!item) return nullptr;
  ParentSizeFollower* follower = of(item);
  if (follower)
    follower->layout_ = std::move(layout);
  else
    follower = new ParentSizeFollower(item, std::move(layout));
  follower->watchParent();
  return follower;
}

void ParentSizeFollower::watchParent() {
  QQuickItem* parent = item_->parentItem();
  if (parent != parent_) {
    disconnect(width_);
    disconnect(height_);
    parent_ = parent;
    if (parent) {
      width_ = connect(parent, &QQuickItem::widthChanged, this, &ParentSizeFollower::relayout);
      height_ = connect(parent, &QQuickItem::heightChanged, this, &ParentSizeFollower::relayout);
    }
  }
  relayout();
}

void ParentSizeFollower::relayout() {
  if (parent_ && layout_) layout_(item_, parent_->size());
}

}  // namespace ui
