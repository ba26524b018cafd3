#pragma once

// A finger (or the mouse) on the window, for screen tests: one to three fingers go down at points of
// the window, move together in equal steps to their targets and lift, and after every event the test
// waits for the window to draw a frame (Qt Quick merges touch moves per frame, and a test that does
// not wait sees some of them disappear). Positions are in window points.

#include <gtest/gtest.h>

#include <QPointF>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "Platform/ui/Window.h"

namespace klt {

// Asks the window for a frame and waits until it is on the screen.
inline bool waitForFrame(QQuickWindow* window) {
  bool swapped = false;
  QMetaObject::Connection c =
      QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; });
  window->update();
  bool ok = QTest::qWaitFor([&] { return swapped; }, 5000);
  QObject::disconnect(c);
  return ok;
}

class TouchSimulator {
 public:
  enum class Source { Touch, Mouse };
  static constexpr int kMaxFingers = 3;

  explicit TouchSimulator(ui::Window& window, Source source = Source::Touch)
      : window_(window.quickWindow()), source_(source) {}
  ~TouchSimulator() {
    if (!fingers_.empty()) release();
  }

  // Fingers go down at points (window points), beside those already down.
  void press(const std::vector<QPointF>& points) {
    const size_t limit = source_ == Source::Mouse ? 1 : kMaxFingers;
    ASSERT_LE(fingers_.size() + points.size(), limit) << "too many fingers for this simulator";
    if (source_ == Source::Mouse) {
      fingers_.push_back({nextId_++, points.front()});
      QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, points.front().toPoint());
    } else {
      QTest::QTouchEventSequence& sequence = touchSequence();
      for (const Finger& f : fingers_) sequence.stationary(f.id);
      for (const QPointF& p : points) {
        fingers_.push_back({nextId_++, p});
        sequence.press(fingers_.back().id, p.toPoint(), window_);
      }
      sequence.commit();
    }
    frame();
  }
  void press(QPointF point) { press(std::vector<QPointF>{point}); }

  // Every finger down moves to its target (in press order) in `steps` equal steps.
  void moveTo(const std::vector<QPointF>& targets, int steps = 4) {
    ASSERT_EQ(targets.size(), fingers_.size());
    std::vector<QPointF> from;
    for (const Finger& f : fingers_) from.push_back(f.at);
    for (int step = 1; step <= steps; ++step) {
      for (size_t i = 0; i < fingers_.size(); ++i)
        fingers_[i].at = from[i] + (targets[i] - from[i]) * (double(step) / steps);
      if (source_ == Source::Mouse) {
        QTest::mouseMove(window_, fingers_.front().at.toPoint());
      } else {
        QTest::QTouchEventSequence& sequence = touchSequence();
        for (const Finger& f : fingers_) sequence.move(f.id, f.at.toPoint(), window_);
        sequence.commit();
      }
      frame();
    }
  }
  void moveTo(QPointF target, int steps = 4) { moveTo(std::vector<QPointF>{target}, steps); }
  // Every finger down moves by offset.
  void moveBy(QPointF offset, int steps = 4) {
    std::vector<QPointF> targets;
    for (const Finger& f : fingers_) targets.push_back(f.at + offset);
    moveTo(targets, steps);
  }

  // The fingers at these indexes (in press order) lift; all of them when none are given.
  void release(std::vector<size_t> which = {}) {
    if (which.empty())
      for (size_t i = 0; i < fingers_.size(); ++i) which.push_back(i);
    if (source_ == Source::Mouse) {
      QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, fingers_.front().at.toPoint());
    } else {
      QTest::QTouchEventSequence& sequence = touchSequence();
      for (size_t i = 0; i < fingers_.size(); ++i) {
        bool lifts = std::find(which.begin(), which.end(), i) != which.end();
        if (lifts)
          sequence.release(fingers_[i].id, fingers_[i].at.toPoint(), window_);
        else
          sequence.stationary(fingers_[i].id);
      }
      sequence.commit();
    }
    std::vector<Finger> left;
    for (size_t i = 0; i < fingers_.size(); ++i)
      if (std::find(which.begin(), which.end(), i) == which.end()) left.push_back(fingers_[i]);
    fingers_ = left;
    frame();
  }

  // Down at from, in steps to to, up.
  void drag(QPointF from, QPointF to, int steps = 4) {
    press(from);
    moveTo(to, steps);
    release();
  }
  void tap(QPointF at) {
    press(at);
    release();
  }

  size_t fingersDown() const { return fingers_.size(); }

  static QPointingDevice* touchScreen() {
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
  }

 private:
  struct Finger {
    int id;
    QPointF at;
  };
  // One sequence for the simulator's life: it remembers where the fingers that stay down are.
  QTest::QTouchEventSequence& touchSequence() {
    if (!sequence_)
      sequence_ =
          std::make_unique<QTest::QTouchEventSequence>(QTest::touchEvent(window_, touchScreen(), false));
    return *sequence_;
  }
  void frame() { EXPECT_TRUE(waitForFrame(window_)) << "the window drew no frame after a touch"; }

  QQuickWindow* window_;
  Source source_;
  std::unique_ptr<QTest::QTouchEventSequence> sequence_;
  std::vector<Finger> fingers_;
  int nextId_ = 0;
};

}  // namespace klt
