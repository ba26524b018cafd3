#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QRegularExpression>
#include <QtEndian>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/InterfaceImages.h"
#include "Platform/ui/MemoryWarnings.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/ParentSizeFollower.h"
#include "Platform/ui/PictureBridge.h"
#include "Platform/ui/TabBar.h"
#include "Platform/ui/Window.h"
#include "tests/ui/QtTestSupport.h"

namespace {

using namespace std::chrono_literals;

class PlatformUi : public ::testing::Test {
 protected:
  void SetUp() override { klt::qtApp(); }
};

TEST_F(PlatformUi, RunLoopTasksAndTimersRunInsideQtsLoopInOrderAndNeverEarly) {
  std::vector<int> seen;
  constexpr int kTasks = 20000;
  std::thread poster([&] {
    for (int i = 0; i < kTasks; ++i) base::RunLoop::main().post([&seen, i] { seen.push_back(i); });
  });
  poster.join();
  auto scheduled = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point fired{};
  base::Timer::schedule(30ms, false, [&](base::Timer&) { fired = std::chrono::steady_clock::now(); });
  // Qt's own loop runs everything: no base::RunLoop::runUntil here.
  ASSERT_TRUE(klt::waitFor(
      [&] { return seen.size() == kTasks && fired != std::chrono::steady_clock::time_point{}; }));
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_GE(fired - scheduled, 30ms);
}

TEST_F(PlatformUi, NamedAnimationsReportTheirStopOnceAndStoppingReportsUnfinished) {
  QQuickItem item;
  std::vector<std::pair<QString, bool>> stops;
  auto record = [&](const QString& name, bool finished) { stops.emplace_back(name, finished); };
  ui::Animation::run("Slide", 60ms, {{&item, "x", 100.0}}, record);
  ui::Animation::run("Fade", 60ms, {{&item, "opacity", 0.0}}, record);
  ui::Animation::run("Instant", 0ms, {{&item, "y", 7.0}}, record);
  EXPECT_EQ(item.y(), 7.0);  // a zero duration sets at once but still reports on a later turn
  EXPECT_TRUE(stops.empty());
  EXPECT_EQ(ui::Animation::stop("Fade"), 1);
  ASSERT_TRUE(klt::waitFor([&] { return stops.size() == 3; }));
  klt::spin(50ms);
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_EQ(stops[0], std::make_pair(QString("Fade"), false));
  EXPECT_EQ(stops[1], std::make_pair(QString("Instant"), true));
  EXPECT_EQ(stops[2], std::make_pair(QString("Slide"), true));
  EXPECT_EQ(item.x(), 100.0);
  EXPECT_TRUE(ui::Animation::running().isEmpty());
}

TEST_F(PlatformUi, ATransitionUnderARunningKeyReplacesItAndLeavesTheItemAtItsEnd) {
  QQuickItem layer, panel;
  layer.setSize({320, 480});
  panel.setParentItem(&layer);
  panel.setSize({320, 200});
  panel.setPosition({0, 280});
  std::vector<std::pair<QString, bool>> stops;
  auto record = [&](const QString& name, bool finished) { stops.emplace_back(name, finished); };
  ui::TransitionSpec moveIn{"KLMoveIn", ui::TransitionType::MoveIn, ui::TransitionSide::FromTop, 200ms};
  ui::Transition::run(&layer, &panel, moveIn, true, record);
  EXPECT_EQ(panel.y(), -200);  // starts above the layer
  EXPECT_EQ(ui::Transition::runningKeys(&layer), QStringList{"KLMoveIn"});
  ui::TransitionSpec fade{"KLMoveIn", ui::TransitionType::Fade, ui::TransitionSide::FromTop, 50ms};
  ui::Transition::run(&layer, &panel, fade, false, record);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0], std::make_pair(QString("KLMoveIn"), false));
  EXPECT_EQ(panel.y(), 280);  // the replaced move-in jumped to its end
  ASSERT_TRUE(klt::waitFor([&] { return stops.size() == 2; }));
  EXPECT_TRUE(stops[1].second);
  EXPECT_EQ(panel.opacity(), 0);
  EXPECT_TRUE(ui::Transition::runningKeys(&layer).isEmpty());
}

class LoggingScreen : public ui::ViewController {
 public:
  LoggingScreen(QString name, std::vector<std::string>& log)
      : ui::ViewController({}), name_(std::move(name)), log_(log) {
    setTitle(name_);
  }
  ~LoggingScreen() override { log_.push_back(name_.toStdString() + " deleted"); }
  void viewWillAppear(bool) override { log_.push_back(name_.toStdString() + " willAppear"); }
  void viewDidAppear(bool) override { log_.push_back(name_.toStdString() + " didAppear"); }
  void viewWillDisappear(bool) override { log_.push_back(name_.toStdString() + " willDisappear"); }
  void viewDidDisappear(bool) override { log_.push_back(name_.toStdString() + " didDisappear"); }

 private:
  QString name_;
  std::vector<std::string>& log_;
};

TEST_F(PlatformUi, NavigationStackSendsAppearanceEventsAroundAnimatedPushAndPop) {
  ui::Window window;
  std::vector<std::string> log;
  ui::NavigationController nav(new LoggingScreen("A", log));
  window.setRootViewController(&nav);
  window.show();
  nav.pushViewController(new LoggingScreen("B", log), true);
  EXPECT_EQ(log, (std::vector<std::string>{"A willDisappear", "B willAppear"}));
  EXPECT_TRUE(nav.isAnimating());
  EXPECT_TRUE(nav.canGoBack());
  EXPECT_EQ(nav.backTitle(), "A");
  ASSERT_TRUE(klt::waitFor([&] { return !nav.isAnimating(); }));
  EXPECT_EQ(log,
            (std::vector<std::string>{"A willDisappear", "B willAppear", "A didDisappear", "B didAppear"}));
  klt::saveScreenshot(window, "ui-navigation-pushed");

  // A pop asked while a push runs takes the push to its end first.
  log.clear();
  nav.pushViewController(new LoggingScreen("C", log), true);
  nav.popToRootViewControllerAnimated(true);
  EXPECT_EQ(log, (std::vector<std::string>{"B willDisappear", "C willAppear", "B didDisappear", "C didAppear",
                                           "C willDisappear", "A willAppear"}));
  ASSERT_TRUE(klt::waitFor([&] { return !nav.isAnimating() && log.size() >= 10; }));
  EXPECT_EQ(std::vector<std::string>(log.begin() + 6, log.begin() + 8),
            (std::vector<std::string>{"C didDisappear", "A didAppear"}));
  std::vector<std::string> deleted(log.begin() + 8, log.end());
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<std::string>{"B deleted", "C deleted"}));
  EXPECT_EQ(nav.viewControllers().size(), 1);
  window.setRootViewController(nullptr);
}

TEST_F(PlatformUi, ANavigationStackDestroyedWhileSlidingSendsNoAppearanceEvents) {
  ui::Window window;
  window.show();
  struct Case {
    const char* name;
    std::function<void(ui::NavigationController&, std::vector<std::string>&)> slide;
  } cases[] = {
      {"push",
       [](ui::NavigationController& nav, std::vector<std::string>& log) {
         nav.pushViewController(new LoggingScreen("B", log), true);
       }},
      {"pop",
       [](ui::NavigationController& nav, std::vector<std::string>& log) {
         nav.pushViewController(new LoggingScreen("B", log), false);
         nav.popViewControllerAnimated(true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    auto nav = std::make_unique<ui::NavigationController>(new LoggingScreen("A", log));
    window.setRootViewController(nav.get());
    c.slide(*nav, log);
    ASSERT_TRUE(nav->isAnimating());
    log.clear();
    window.setRootViewController(nullptr);
    nav.reset();
    // Only the screens' own ends: no did-appear or did-disappear from the stopped slide.
    for (const std::string& line : log) EXPECT_NE(line.find("deleted"), std::string::npos) << line;
    EXPECT_EQ(log.size(), 2u);
    klt::spin(20ms);
  }
}

TEST_F(PlatformUi, AFollowerKeepsAnItemTheSizeOfWhateverHoldsIt) {
  QQuickItem early, late, panel;
  ui::ParentSizeFollower::follow(&panel);  // made before it has a parent, as at launch
  EXPECT_EQ(panel.size(), QSizeF(0, 0));
  panel.setParentItem(&early);
  early.setSize({320, 480});
  EXPECT_EQ(panel.size(), QSizeF(320, 480)) << "follows a parent that gets its size later";
  panel.setPosition({0, 100});
  early.setWidth(640);
  EXPECT_EQ(panel.size(), QSizeF(640, 480));
  EXPECT_EQ(panel.position(), QPointF(0, 100)) << "the position is the transitions' own";
  late.setSize({480, 640});
  panel.setParentItem(&late);
  EXPECT_EQ(panel.size(), QSizeF(480, 640)) << "takes the new parent's size";
  early.setSize({10, 10});
  EXPECT_EQ(panel.size(), QSizeF(480, 640)) << "and no longer the old one's";
  // Another layout replaces the first.
  ui::ParentSizeFollower::follow(&panel, [](QQuickItem* item, QSizeF size) {
    item->setSize({size.width(), size.height() - 49});
  });
  EXPECT_EQ(panel.size(), QSizeF(480, 591));
  late.setHeight(400);
  EXPECT_EQ(panel.size(), QSizeF(480, 351));
  EXPECT_EQ(panel.findChildren<ui::ParentSizeFollower*>().size(), 1);
}

TEST_F(PlatformUi, EscapePressesTheShownAlertsCancelButtonOnly) {
  ui::Window window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.quickWindow()));
  std::vector<int> clicked;
  QPointer<ui::AlertView> withCancel =
      new ui::AlertView("Sign out?", "", "Cancel", {"Sign Out"}, [&](int i) { clicked.push_back(i); });
  QPointer<ui::AlertView> noCancel =
      new ui::AlertView("Done", "", "", {"Continue"}, [&](int i) { clicked.push_back(10 + i); });
  withCancel->show();
  noCancel->show();
  QTest::keyClick(window.quickWindow(), Qt::Key_Escape);
  ASSERT_TRUE(klt::waitFor([&] { return withCancel.isNull() && noCancel && noCancel->isVisible(); }));
  EXPECT_EQ(clicked, std::vector<int>{0});
  QTest::keyClick(window.quickWindow(), Qt::Key_Escape);
  klt::spin(50ms);
  EXPECT_TRUE(noCancel) << "an alert without a cancel button waits for its button";
  noCancel->clickButton(0);
  ASSERT_TRUE(klt::waitFor([&] { return noCancel.isNull(); }));
  EXPECT_EQ(clicked, (std::vector<int>{0, 10}));
}

TEST_F(PlatformUi, EverythingTheWindowShowsGoesWithIt) {
  QList<QPointer<QQuickItem>> items;
  {
    ui::Window window;
    window.show();
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
      items.push_back(item);
      for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(window.quickWindow()->contentItem());
    ASSERT_GT(items.size(), 4);
  }
  for (const QPointer<QQuickItem>& item : items) EXPECT_TRUE(item.isNull()) << "an item outlived its window";
}

TEST_F(PlatformUi, CtrlQQuitsAndTheWindowKeepsItsMinimumSize) {
  ui::Window window;
  int quits = 0;
  window.onQuit = [&] { ++quits; };
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.quickWindow()));
  QTest::keyClick(window.quickWindow(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(window.quickWindow()->minimumSize(), ui::Window::kMinimumSize);
  ui::Window small(QSize(100, 100));
  EXPECT_EQ(small.quickWindow()->size(), ui::Window::kMinimumSize);
}

TEST_F(PlatformUi, AlertsShowOneAtATimeAndReportTheButtonAfterClosing) {
  ui::Window window;
  window.show();
  std::vector<int> clicked;
  QPointer<ui::AlertView> first =
      new ui::AlertView("First", "One", "Cancel", {"OK"}, [&](int i) { clicked.push_back(i); });
  QPointer<ui::AlertView> second =
      new ui::AlertView("Second", "<b>not markup</b>", "OK", {}, [&](int i) { clicked.push_back(10 + i); });
  first->show();
  second->show();
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(second->isVisible());
  ASSERT_TRUE(klt::waitFor([&] { return ui::Transition::runningKeys(window.alertLayer()).isEmpty(); }));
  klt::saveScreenshot(window, "ui-alert");
  klt::tap(window, klt::findItem(window.alertLayer(), "alertButton1"));
  ASSERT_TRUE(klt::waitFor([&] { return clicked.size() == 1; }));
  EXPECT_EQ(clicked[0], 1);
  ASSERT_TRUE(klt::waitFor([&] { return first.isNull(); }));  // it let go of itself
  EXPECT_TRUE(second->isVisible());
  second->clickButton(0);
  ASSERT_TRUE(klt::waitFor([&] { return second.isNull(); }));
  EXPECT_EQ(clicked, (std::vector<int>{1, 10}));
  EXPECT_TRUE(ui::AlertView::alerts().isEmpty());
}

TEST_F(PlatformUi, TabBarReportsOnlyEnabledItemsTheUserSelects) {
  ui::TabBar bar;
  std::vector<int> selected;
  bar.didSelectItem = [&](ui::TabBarItem* item) { selected.push_back(item->tag()); };
  bar.addItem("A", "", 0);
  bar.addItem("B", "", 7)->setEnabled(false);
  bar.userSelected(1);
  bar.userSelected(0);
  bar.userSelected(5);
  bar.setSelectedIndex(1);  // the program's own choice: no report
  EXPECT_EQ(selected, std::vector<int>{0});
  EXPECT_EQ(bar.selectedItem()->tag(), 7);
  EXPECT_EQ(bar.itemWithTag(7), bar.items()[1]);
}

TEST_F(PlatformUi, KeyboardShortcutsTurnTheDeviceAndSendMemoryWarnings) {
  ui::Window window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.quickWindow()));
  klt::spin(50ms);  // a sensor's first reading, where the machine has one, comes before ours
  std::vector<int> readings;
  int warnings = 0;
  base::NotificationCenter::shared().addObserver(
      this, base::NotificationName::DeviceOrientationChanged,
      [&](const base::Notification& n) { readings.push_back(n.info.orientation); });
  base::NotificationCenter::shared().addObserver(this, base::NotificationName::MemoryWarning,
                                                 [&](const base::Notification&) { ++warnings; });
  QTest::keyClick(window.quickWindow(), Qt::Key_Left, Qt::ControlModifier);
  QTest::keyClick(window.quickWindow(), Qt::Key_PageUp, Qt::ControlModifier);
  QTest::keyClick(window.quickWindow(), Qt::Key_Up, Qt::ControlModifier);
  QTest::keyClick(window.quickWindow(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
  base::NotificationCenter::shared().removeObserver(this);
  EXPECT_EQ(readings, (std::vector<int>{3, 5, 1}));
  EXPECT_EQ(warnings, 1);
}

TEST_F(PlatformUi, CgroupMemoryEventsBecomeOneWarningPerRise) {
  klt::TempDir dir;
  std::string proc = dir.path() + "/proc", cgroup = dir.path() + "/cgroup";
  QDir().mkpath(QString::fromStdString(proc + "/self"));
  QDir().mkpath(QString::fromStdString(cgroup + "/app.slice"));
  std::ofstream(proc + "/self/cgroup") << "0::/app.slice\n";
  auto writeEvents = [&](int high, int max) {
    std::ofstream(cgroup + "/app.slice/memory.events")
        << "low 0\nhigh " << high << "\nmax " << max << "\noom 0\noom_kill 0\n";
  };
  writeEvents(2, 0);
  int warnings = 0;
  base::NotificationCenter::shared().addObserver(this, base::NotificationName::MemoryWarning,
                                                 [&](const base::Notification&) { ++warnings; });
  ui::MemoryWarnings monitor(QString::fromStdString(proc), QString::fromStdString(cgroup));
  EXPECT_EQ(monitor.source(), ui::MemoryWarnings::Source::CgroupEvents);
  monitor.checkCgroupEvents();
  EXPECT_EQ(warnings, 0);  // counts from before the start are not news
  writeEvents(3, 0);
  monitor.checkCgroupEvents();
  EXPECT_EQ(warnings, 1);
  writeEvents(3, 1);
  monitor.checkCgroupEvents();
  EXPECT_EQ(warnings, 1);  // at most one a second
  base::NotificationCenter::shared().removeObserver(this);

  ui::MemoryWarnings nothing(QString::fromStdString(dir.path() + "/none"),
                             QString::fromStdString(dir.path() + "/none"));
  EXPECT_EQ(nothing.source(), ui::MemoryWarnings::Source::None);
}

TEST_F(PlatformUi, PictureBridgeReadsEachPixelAsABigEndianWord) {
  // A, R, G, B bytes (premultiplied) for a 3 x 2 picture with a padded stride.
  const uint8_t argb[] = {255, 255, 0, 0, 128, 0, 64, 32, 0,  0,  0,  0,  9, 9, 9, 9,
                          255, 1,   2, 3, 255, 4, 5,  6,  10, 10, 10, 10, 9, 9, 9, 9};
  auto image = gfx::Image::copy(argb, {3, 2, 16, gfx::PixelFormat::Argb32});
  QImage q = ui::toQImage(*image);
  ASSERT_EQ(q.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(q.pixel(0, 0), qRgba(255, 0, 0, 255));
  EXPECT_EQ(reinterpret_cast<const quint32*>(q.constScanLine(0))[1], 0x80004020u);
  EXPECT_EQ(reinterpret_cast<const quint32*>(q.constScanLine(1))[2], 0x0A0A0A0Au);
  EXPECT_EQ(q.pixel(1, 1), qRgba(4, 5, 6, 255));

  const uint8_t gray[] = {0, 100, 200, 7};
  QImage g = ui::toQImage(*gfx::Image::copy(gray, {2, 2, 2, gfx::PixelFormat::Gray8}));
  ASSERT_EQ(g.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(g.constScanLine(1)[0], 200);
}

TEST_F(PlatformUi, InterfaceImagesReadTheirFolderOnlyInTheFormatTheirNameSays) {
  klt::TempDir dir;
  QImage red(6, 4, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(dir.file("red.png")), "PNG"));
  // PNG bytes under a JPEG name: read as what the name says, which fails.
  ASSERT_TRUE(red.save(QString::fromStdString(dir.file("disguised.jpg")), "PNG"));
  ui::InterfaceImages images(QString::fromStdString(dir.path()));
  QSize size;
  QImage read = images.requestImage(QStringLiteral("red.png"), &size, {});
  EXPECT_EQ(size, QSize(6, 4));
  EXPECT_EQ(read.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(images.requestImage(QStringLiteral("red.png"), &size, QSize(3, 2)).size(), QSize(3, 2));
  for (const char* bad :
       {"disguised.jpg", "missing.png", "red", "../red.png", "sub/../../red.png", "/red.png", ""})
    EXPECT_TRUE(images.requestImage(QString::fromLatin1(bad), &size, {}).isNull()) << bad;
}

TEST_F(PlatformUi, NoInterfaceDescriptionDeclaresAnInlineComponent) {
  // Qt 6.4 cannot keep a compiled description with an inline component in its disk cache and
  // compiles it again at every start: such a component goes into a file of its own.
  QDir folder(QString::fromStdString(klt::sourceDir() + "/../Resources/ui"));
  const QStringList files = folder.entryList({QStringLiteral("*.qml")}, QDir::Files);
  ASSERT_FALSE(files.isEmpty());
  static const QRegularExpression inlineComponent(QStringLiteral("^\\s*component\\s+\\w+\\s*:"),
                                                  QRegularExpression::MultilineOption);
  for (const QString& name : files) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(file.readAll()).contains(inlineComponent)) << name.toStdString();
  }
}

}  // namespace
