#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <functional>
#include <string>
#include <vector>

#include "Platform/ui/ListModel.h"
#include "tests/ui/QtTestSupport.h"

namespace {

struct Album {
  QString title;
  int count = 0;
};

enum AlbumRole { Title = Qt::UserRole + 1, Count };

class Albums : public ui::ListModel<Album> {
 public:
  Albums()
      : ListModel({{Title, "title", [](const Album& a) { return a.title; }},
                   {Count, "count", [](const Album& a) { return a.count; }}}) {}
};

// Every change the model announces, in order, as one line each.
class ChangeLog {
 public:
  explicit ChangeLog(QAbstractItemModel& model) {
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [this](const QModelIndex&, int first, int last) {
                       lines.push_back("inserted " + std::to_string(first) + "-" + std::to_string(last));
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [this](const QModelIndex&, int first, int last) {
                       lines.push_back("removed " + std::to_string(first) + "-" + std::to_string(last));
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                     [this](const QModelIndex&, int first, int, const QModelIndex&, int to) {
                       lines.push_back("moved " + std::to_string(first) + " before " + std::to_string(to));
                     });
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [this](const QModelIndex& a, const QModelIndex& b, const QList<int>& roles) {
                       lines.push_back("changed " + std::to_string(a.row()) + "-" + std::to_string(b.row()) +
                                       " roles " + std::to_string(roles.size()));
                     });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { lines.push_back("reset"); });
  }
  std::vector<std::string> lines;
};

std::string titles(const Albums& albums) {
  std::string out;
  for (const Album& a : albums.rows()) out += a.title.toStdString();
  return out;
}

// Qt's model checker watches every change; its complaints are warnings, collected here.
QStringList& checkerComplaints() {
  static QStringList list;
  return list;
}

void collectComplaints(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) checkerComplaints().push_back(message);
}

TEST(ListModel, RowsChangeOneByOneWithoutResetsAndQtsCheckerAgrees) {
  klt::qtApp();
  struct Case {
    std::string name;
    std::function<void(Albums&)> change;
    std::vector<std::string> announced;
    std::string after;  // titles of the rows, in order, starting from "abcd"
  };
  const std::vector<Case> cases = {
      {"append",
       [](Albums& m) {
         m.append({"e", 5});
       },
       {"inserted 4-4"},
       "abcde"},
      {"insert at the front",
       [](Albums& m) {
         m.insert(0, Album{"e", 5});
       },
       {"inserted 0-0"},
       "eabcd"},
      {"insert a page in the middle",
       [](Albums& m) {
         m.insert(2, std::vector<Album>{{"x", 1}, {"y", 2}});
       },
       {"inserted 2-3"},
       "abxycd"},
      {"insert nothing", [](Albums& m) { m.insert(1, std::vector<Album>{}); }, {}, "abcd"},
      {"remove one", [](Albums& m) { m.remove(1); }, {"removed 1-1"}, "acd"},
      {"remove the tail", [](Albums& m) { m.remove(2, 2); }, {"removed 2-3"}, "ab"},
      {"move down", [](Albums& m) { m.move(0, 2); }, {"moved 0 before 3"}, "bcad"},
      {"move up", [](Albums& m) { m.move(3, 1); }, {"moved 3 before 1"}, "adbc"},
      {"move to the end", [](Albums& m) { m.move(1, 3); }, {"moved 1 before 4"}, "acdb"},
      {"change one role of a row",
       [](Albums& m) { m.update(2, [](Album& a) { a.count = 9; }, {Count}); },
       {"changed 2-2 roles 1"},
       "abcd"},
      {"replace a row",
       [](Albums& m) {
         m.replace(3, {"z", 0});
       },
       {"changed 3-3 roles 0"},
       "abcz"},
      {"a new list",
       [](Albums& m) {
         m.reset({{"q", 1}});
       },
       {"reset"},
       "q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Albums albums;
    albums.reset({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
    checkerComplaints().clear();
    QtMessageHandler previous = qInstallMessageHandler(collectComplaints);
    {
      QAbstractItemModelTester checker(&albums, QAbstractItemModelTester::FailureReportingMode::Warning);
      ChangeLog log(albums);
      c.change(albums);
      EXPECT_EQ(log.lines, c.announced);
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(checkerComplaints().isEmpty()) << checkerComplaints().join('\n').toStdString();
    EXPECT_EQ(titles(albums), c.after);
  }
}

TEST(ListModel, RolesAreNamedForTheDescriptionsAndTheCountFollowsTheRows) {
  klt::qtApp();
  Albums albums;
  QSignalSpy counted(&albums, &ui::ListModelBase::countChanged);
  albums.append({"Harbour", 12});
  albums.append({"Hills", 3});
  EXPECT_EQ(albums.property("count").toInt(), 2);
  EXPECT_EQ(counted.count(), 2);
  EXPECT_EQ(albums.roleNames().value(Title), "title");
  EXPECT_EQ(albums.roleNames().value(Count), "count");
  EXPECT_EQ(albums.data(albums.index(1), Title).toString(), "Hills");
  EXPECT_EQ(albums.data(albums.index(0), Count).toInt(), 12);
  EXPECT_FALSE(albums.data(albums.index(0), Qt::DisplayRole).isValid());
  albums.update(0, [](Album& a) { a.count = 13; }, {Count});
  EXPECT_EQ(counted.count(), 2);  // a changed row is not a new count
  albums.remove(0);
  EXPECT_EQ(counted.count(), 3);
  EXPECT_EQ(albums.count(), 1);
}

}  // namespace
