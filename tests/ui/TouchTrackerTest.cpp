#include <gtest/gtest.h>

#include <QQuickItem>
#include <set>
#include <string>
#include <vector>

#include "Platform/ui/TouchTracker.h"
#include "Platform/ui/Window.h"
#include "tests/ui/QtTestSupport.h"
#include "tests/ui/TouchSimulator.h"

namespace {

using klt::TouchSimulator;
using ui::TouchPhase;

struct Call {
  TouchPhase phase;
  ui::TouchSet touches;
};

class RecordingItem : public ui::TouchItem {
 public:
  using TouchItem::TouchItem;
  std::vector<Call> calls;

 protected:
  void touchesBegan(const ui::TouchSet& t) override { calls.push_back({TouchPhase::Began, t}); }
  void touchesMoved(const ui::TouchSet& t) override { calls.push_back({TouchPhase::Moved, t}); }
  void touchesEnded(const ui::TouchSet& t) override { calls.push_back({TouchPhase::Ended, t}); }
  void touchesCancelled(const ui::TouchSet& t) override { calls.push_back({TouchPhase::Cancelled, t}); }
};

std::string phaseName(TouchPhase phase) {
  switch (phase) {
    case TouchPhase::Began:
      return "began";
    case TouchPhase::Moved:
      return "moved";
    case TouchPhase::Stationary:
      return "stationary";
    case TouchPhase::Ended:
      return "ended";
    case TouchPhase::Cancelled:
      return "cancelled";
  }
  return "?";
}

// "began 1/1": the call's phase, how many touches changed and how many are on the item.
std::vector<std::string> summary(const std::vector<Call>& calls) {
  std::vector<std::string> lines;
  for (const Call& c : calls)
    lines.push_back(phaseName(c.phase) + " " + std::to_string(c.touches.changed.size()) + "/" +
                    std::to_string(c.touches.all.size()));
  return lines;
}

class TouchTrackerTest : public ::testing::Test {
 protected:
  // The item sits at (40, 60) in the root area, below the 20-point status bar: window point
  // (x, y) of the item is (40 + x, 80 + y).
  static constexpr QPointF kItemInWindow{40, 60 + ui::Window::kStatusBarHeight};

  void SetUp() override {
    klt::qtApp();
    window_ = std::make_unique<ui::Window>();
    item_ = new RecordingItem(window_->rootArea());
    item_->setPosition({40, 60});
    item_->setSize({200, 200});
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_->quickWindow()));
    ASSERT_TRUE(klt::waitForFrame(window_->quickWindow()));
  }
  void TearDown() override {
    delete item_;
    window_.reset();
  }
  static QPointF at(double x, double y) { return kItemInWindow + QPointF(x, y); }

  std::unique_ptr<ui::Window> window_;
  RecordingItem* item_ = nullptr;
};

TEST_F(TouchTrackerTest, OneFingerOrTheMouseIsOneTouchFromDownToUp) {
  for (auto source : {TouchSimulator::Source::Touch, TouchSimulator::Source::Mouse}) {
    SCOPED_TRACE(source == TouchSimulator::Source::Touch ? "touch" : "mouse");
    item_->calls.clear();
    TouchSimulator finger(*window_, source);
    finger.drag(at(10, 10), at(50, 30), 4);
    ASSERT_EQ(summary(item_->calls), (std::vector<std::string>{"began 1/1", "moved 1/1", "moved 1/1",
                                                               "moved 1/1", "moved 1/1", "ended 1/1"}));
    const std::vector<QPointF> path = {{10, 10}, {20, 15}, {30, 20}, {40, 25}, {50, 30}, {50, 30}};
    const int id = item_->calls.front().touches.changed.front().id;
    double lastTime = 0;
    for (size_t i = 0; i < item_->calls.size(); ++i) {
      SCOPED_TRACE(i);
      const ui::Touch& t = item_->calls[i].touches.changed.front();
      EXPECT_EQ(t.id, id);
      EXPECT_EQ(t.phase, item_->calls[i].phase);
      EXPECT_EQ(t.position, path[i]);
      EXPECT_EQ(t.previousPosition, path[i == 0 ? 0 : i - 1]);
      EXPECT_EQ(t.startPosition, path[0]);
      EXPECT_GE(t.timestamp, lastTime);
      EXPECT_EQ(t.startTimestamp, item_->calls.front().touches.changed.front().timestamp);
      lastTime = t.timestamp;
    }
    // The next touch is another one.
    item_->calls.clear();
    finger.tap(at(5, 5));
    ASSERT_EQ(summary(item_->calls), (std::vector<std::string>{"began 1/1", "ended 1/1"}));
    EXPECT_GT(item_->calls.front().touches.changed.front().id, id);
  }
}

TEST_F(TouchTrackerTest, FingersJoinAndLiftApartAndKeepTheirIds) {
  TouchSimulator fingers(*window_);
  fingers.press(at(10, 10));
  fingers.press(at(100, 100));
  fingers.moveBy({5, 0}, 1);
  fingers.release({0});
  fingers.moveTo(at(120, 100), 1);
  fingers.press({at(20, 20), at(30, 30)});
  fingers.release();
  ASSERT_EQ(summary(item_->calls),
            (std::vector<std::string>{"began 1/1", "began 1/2", "moved 2/2", "ended 1/2", "moved 1/1",
                                      "began 2/3", "ended 3/3"}));
  const auto& calls = item_->calls;
  const int first = calls[0].touches.changed[0].id;
  const int second = calls[1].touches.changed[0].id;
  EXPECT_NE(first, second);
  // While the second finger went down the first stood still.
  const ui::Touch* still = nullptr;
  for (const ui::Touch& t : calls[1].touches.all)
    if (t.id == first) still = &t;
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(still->phase, TouchPhase::Stationary);
  EXPECT_EQ(still->position, QPointF(10, 10));
  // Both moved in one call, each from where it was.
  ASSERT_NE(calls[2].touches.find(first), nullptr);
  EXPECT_EQ(calls[2].touches.find(first)->previousPosition, QPointF(10, 10));
  EXPECT_EQ(calls[2].touches.find(first)->position, QPointF(15, 10));
  EXPECT_EQ(calls[2].touches.find(second)->position, QPointF(105, 100));
  // The first lifted alone; the second went on under its own id.
  EXPECT_NE(calls[3].touches.find(first), nullptr);
  EXPECT_EQ(calls[4].touches.find(second)->position, QPointF(120, 100));
  EXPECT_EQ(calls[4].touches.find(second)->startPosition, QPointF(100, 100));
  // Three fingers at the end, all different, none reused.
  std::set<int> ids = {first};
  for (const ui::Touch& t : calls[6].touches.changed) ids.insert(t.id);
  EXPECT_EQ(ids.size(), 4u);
}

TEST_F(TouchTrackerTest, LosingTheGrabCancelsEveryTouchAndTheRestOfTheGestureIsNotSeen) {
  struct Case {
    std::string name;
    TouchSimulator::Source source;
    std::vector<QPointF> down;
  };
  const std::vector<Case> cases = {{"mouse", TouchSimulator::Source::Mouse, {at(10, 10)}},
                                   {"two fingers", TouchSimulator::Source::Touch, {at(10, 10), at(60, 60)}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    item_->calls.clear();
    item_->setVisible(true);
    TouchSimulator fingers(*window_, c.source);
    fingers.press(c.down);
    fingers.moveBy({10, 10}, 1);
    item_->setVisible(false);
    ASSERT_FALSE(item_->calls.empty());
    const Call& cancelled = item_->calls.back();
    EXPECT_EQ(cancelled.phase, TouchPhase::Cancelled);
    EXPECT_EQ(cancelled.touches.changed.size(), c.down.size());
    for (const ui::Touch& t : cancelled.touches.changed) EXPECT_EQ(t.phase, TouchPhase::Cancelled);
    const size_t seen = item_->calls.size();
    item_->setVisible(true);
    fingers.moveBy({10, 10}, 2);
    fingers.release();
    EXPECT_EQ(item_->calls.size(), seen);
    EXPECT_FALSE(item_->touchTracker().isTracking());
  }
}

TEST_F(TouchTrackerTest, OnlyTheLeftMouseButtonIsAFinger) {
  QTest::mouseClick(window_->quickWindow(), Qt::RightButton, Qt::NoModifier, at(10, 10).toPoint());
  QTest::mouseClick(window_->quickWindow(), Qt::MiddleButton, Qt::NoModifier, at(10, 10).toPoint());
  EXPECT_TRUE(item_->calls.empty());
  QTest::mouseClick(window_->quickWindow(), Qt::LeftButton, Qt::NoModifier, at(10, 10).toPoint());
  EXPECT_EQ(summary(item_->calls), (std::vector<std::string>{"began 1/1", "ended 1/1"}));
}

}  // namespace
