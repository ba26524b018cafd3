#pragma once

// A tab bar: items with a title, an icon, a tag and a badge; the selected one; a delegate call when
// the user selects an enabled item. The root screen's description draws it.

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <functional>

namespace ui {

class TabBarItem : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString icon READ icon CONSTANT)
  Q_PROPERTY(int tag READ tag CONSTANT)
  Q_PROPERTY(QString badgeValue READ badgeValue NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
 public:
  TabBarItem(QString title, QString icon, int tag, QObject* parent)
      : QObject(parent), title_(std::move(title)), icon_(std::move(icon)), tag_(tag) {}
  QString title() const { return title_; }
  QString icon() const { return icon_; }
  int tag() const { return tag_; }
  QString badgeValue() const { return badge_; }
  void setBadgeValue(const QString& badge);
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);

 signals:
  void changed();

 private:
  QString title_, icon_;
  int tag_;
  QString badge_;
  bool enabled_ = true;
};

class TabBar : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(QQmlListProperty<ui::TabBarItem> items READ itemList CONSTANT)
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
 public:
  explicit TabBar(QObject* parent = nullptr) : QObject(parent) {}
  TabBarItem* addItem(const QString& title, const QString& icon, int tag);
  const QList<TabBarItem*>& items() const { return items_; }
  TabBarItem* itemWithTag(int tag) const;
  int selectedIndex() const { return selected_; }
  TabBarItem* selectedItem() const {
    return selected_ >= 0 && selected_ < items_.size() ? items_[selected_] : nullptr;
  }
  // Selects without telling the delegate (the program's own choice).
  void setSelectedIndex(int index);

  // The user tapped item index: selects it and tells the delegate, when the item is enabled.
  Q_INVOKABLE void userSelected(int index);
  std::function<void(TabBarItem*)> didSelectItem;

 signals:
  void selectionChanged();

 private:
  QQmlListProperty<TabBarItem> itemList() { return {this, &items_}; }
  QList<TabBarItem*> items_;
  int selected_ = -1;
};

}  // namespace ui
