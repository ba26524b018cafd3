#pragma once

// The lists of the screens: a QAbstractListModel over a vector of rows, with named roles the
// descriptions bind to (`model.title`), and changes made row by row (inserted, removed, moved,
// changed) so that a view keeps its scroll position, its current item and its delegates; a reset
// only where the whole list is replaced.
//
//   enum Role { Title = Qt::UserRole + 1, Count };
//   ui::ListModel<KLAlbumRow> albums_{{{Title, "title", [](const KLAlbumRow& r) { return r.title; }},
//                                      {Count, "count", [](const KLAlbumRow& r) { return r.count; }}}};
//
// Main thread only.

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QVariant>
#include <functional>
#include <utility>
#include <vector>

#include "Platform/base/Assert.h"

namespace ui {

// What every list shares, with a meta-object of its own: the number of rows as a property.
class ListModelBase : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  explicit ListModelBase(QObject* parent = nullptr);
  int count() const { return rowCount(); }

 signals:
  void countChanged();
};

template <typename Row>
class ListModel : public ListModelBase {
 public:
  struct Role {
    int id;  // Qt::UserRole + n: the screen's own role enumeration
    QByteArray name;
    std::function<QVariant(const Row&)> value;
  };

  explicit ListModel(std::vector<Role> roles, QObject* parent = nullptr)
      : ListModelBase(parent), roles_(std::move(roles)) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    for (const Role& r : roles_)
      if (r.id == role) return r.value(rows_[size_t(index.row())]);
    return {};
  }
  QHash<int, QByteArray> roleNames() const override {
    QHash<int, QByteArray> names;
    for (const Role& r : roles_) names.insert(r.id, r.name);
    return names;
  }

  const std::vector<Row>& rows() const { return rows_; }
  const Row& at(int row) const {
    KL_ASSERT(row >= 0 && row < rowCount());
    return rows_[size_t(row)];
  }

  void append(Row row) { insert(rowCount(), std::move(row)); }
  void insert(int at, Row row) {
    std::vector<Row> one;
    one.push_back(std::move(row));
    insert(at, std::move(one));
  }
  // Rows inserted before position at (0 ... count).
  void insert(int at, std::vector<Row> rows) {
    KL_ASSERT(at >= 0 && at <= rowCount());
    if (rows.empty()) return;
    beginInsertRows({}, at, at + int(rows.size()) - 1);
    rows_.insert(rows_.begin() + at, std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    endInsertRows();
  }
  void remove(int first, int count = 1) {
    KL_ASSERT(first >= 0 && count >= 0 && first + count <= rowCount());
    if (count == 0) return;
    beginRemoveRows({}, first, first + count - 1);
    rows_.erase(rows_.begin() + first, rows_.begin() + first + count);
    endRemoveRows();
  }
  // The row at from ends up at position to (both in the list as it is before the move).
  void move(int from, int to) {
    KL_ASSERT(from >= 0 && from < rowCount() && to >= 0 && to < rowCount());
    if (from == to) return;
    // Qt's destination is the row the moved one goes before, counted before the move.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    Row moving = std::move(rows_[size_t(from)]);
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, std::move(moving));
    endMoveRows();
  }
  // Changes one row in place; changedRoles empty means every role may have changed.
  void update(int row, const std::function<void(Row&)>& change, const QList<int>& changedRoles = {}) {
    KL_ASSERT(row >= 0 && row < rowCount());
    change(rows_[size_t(row)]);
    const QModelIndex i = index(row);
    emit dataChanged(i, i, changedRoles);
  }
  void replace(int row, Row value, const QList<int>& changedRoles = {}) {
    update(
        row, [&](Row& r) { r = std::move(value); }, changedRoles);
  }
  // A new list altogether (the first page, a refresh): the one change that resets the model.
  void reset(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }

 private:
  std::vector<Role> roles_;
  std::vector<Row> rows_;
};

}  // namespace ui
