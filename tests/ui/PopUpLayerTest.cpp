#include <gtest/gtest.h>

#include <QPointer>
#include <QQuickItem>
#include <memory>
#include <vector>

#include "Platform/ui/AlertView.h"
#include "Platform/ui/DropCloth.h"
#include "Platform/ui/TouchTracker.h"
#include "Platform/ui/Window.h"
#include "tests/ui/AlertRecorder.h"
#include "tests/ui/QtTestSupport.h"
#include "tests/ui/TouchSimulator.h"

namespace {

using klt::TouchSimulator;

class CountingItem : public ui::TouchItem {
 public:
  using TouchItem::TouchItem;
  int began = 0;

 protected:
  void touchesBegan(const ui::TouchSet&) override { ++began; }
};

TEST(PopUpLayer, LiesAboveScreensAndPanelsAndBelowAlerts) {
  klt::qtApp();
  ui::Window window;
  EXPECT_GT(window.popUpLayer()->z(), window.rootArea()->z());
  EXPECT_GT(window.popUpLayer()->z(), window.modalLayer()->z());
  EXPECT_LT(window.popUpLayer()->z(), window.alertLayer()->z());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.quickWindow()));
  window.quickWindow()->resize(480, 640);
  ui::DropCloth* cloth = window.addDropCloth({});
  // The whole window, status bar included, and it follows the window's size.
  EXPECT_TRUE(klt::waitFor([&] { return cloth->size() == QSizeF(480, 640); }));
  window.quickWindow()->resize(640, 400);
  EXPECT_TRUE(klt::waitFor([&] { return cloth->size() == QSizeF(640, 400); }));
  delete cloth;
}

// A touch anywhere off the pop-up lands on the cloth (reported, in window points) and on nothing
// beneath; the pop-up itself takes its own touches; closing deletes the cloth from its own handler.
TEST(PopUpLayer, TheDropClothCatchesTouchesOutsideItsPopUp) {
  klt::qtApp();
  for (auto source : {TouchSimulator::Source::Touch, TouchSimulator::Source::Mouse}) {
    SCOPED_TRACE(source == TouchSimulator::Source::Touch ? "touch" : "mouse");
    ui::Window window;
    auto* screen = new CountingItem(window.rootArea());
    screen->setSize({320, 460});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.quickWindow()));
    std::vector<QPointF> touched;
    QPointer<ui::DropCloth> cloth;
    cloth = window.addDropCloth([&](QPointF at) {
      touched.push_back(at);
      cloth->deleteLater();  // the menu closes
    });
    auto* menu = new CountingItem(cloth);
    menu->setPosition({100, 300});
    menu->setSize({126, 90});
    TouchSimulator finger(window, source);
    finger.tap({150, 340});  // on the menu
    EXPECT_EQ(menu->began, 1);
    EXPECT_TRUE(touched.empty());
    finger.tap({40, 50});  // beside it
    ASSERT_EQ(touched.size(), 1u);
    EXPECT_EQ(touched.front(), QPointF(40, 50));
    EXPECT_EQ(screen->began, 0);
    ASSERT_TRUE(klt::waitFor([&] { return cloth.isNull(); }));
    // With the cloth gone the screen takes touches again.
    finger.tap({40, 50});
    EXPECT_EQ(screen->began, 1);
    delete screen;
  }
}

// A controller's question to the user, answered by the test without a window.
TEST(AlertPresentation, AnInstalledPresenterShowsAlertsOneAtATimeAndAnswersThem) {
  klt::qtApp();
  ASSERT_EQ(ui::Window::main(), nullptr);
  klt::AlertRecorder alerts;
  std::vector<int> answers;
  (new ui::AlertView("Sign Out", "Sure?", "Cancel", {"Sign Out"}, [&](int i) {
    answers.push_back(i);
  }))->show();
  (new ui::AlertView("Error", "No network", "OK", {}, [&](int i) { answers.push_back(10 + i); }))->show();
  ASSERT_EQ(alerts.seen.size(), 1u);  // the second waits for the first
  EXPECT_EQ(alerts.seen[0].title, "Sign Out");
  EXPECT_EQ(alerts.seen[0].buttons, (QStringList{"Cancel", "Sign Out"}));
  alerts.press("Sign Out");
  EXPECT_EQ(answers, (std::vector<int>{1}));
  ASSERT_EQ(alerts.seen.size(), 2u);
  EXPECT_EQ(alerts.seen[1].message, "No network");
  alerts.press("OK");
  EXPECT_EQ(answers, (std::vector<int>{1, 10}));
  EXPECT_TRUE(klt::waitFor([] { return ui::AlertView::alerts().isEmpty(); }));
}

}  // namespace
