#pragma once

// Touches as the gestures of the screens are written: each finger a touch with an id that stays the
// same from touch-down to lift, a phase, a position and the position before it, the position and
// time it began, and the time of its event. A mouse is one finger (the left button); the item losing
// its grab (another item took the touch, the item was hidden or disabled, a system gesture) cancels
// every touch in progress.
//
// An item that tracks touches derives from ui::TouchItem and overrides the four handlers; each call
// carries the touches that changed (all in one phase) and every touch on the item now, the changed
// ones included. One Qt event may become several calls, in the order began, moved, ended.

#include <QPointF>
#include <QQuickItem>
#include <chrono>
#include <map>
#include <vector>

class QEventPoint;
class QMouseEvent;
class QTouchEvent;

namespace ui {

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

struct Touch {
  int id = 0;  // unique for the tracker's life: a lifted finger's id is never reused
  TouchPhase phase = TouchPhase::Began;
  QPointF position;          // in the item's coordinates
  QPointF previousPosition;  // at the touch's event before this one (its start when it began)
  QPointF startPosition;
  double timestamp = 0;       // seconds, of the event that gave this state
  double startTimestamp = 0;  // seconds, of the touch-down
};

struct TouchSet {
  std::vector<Touch> changed;  // the touches of this call, all in its phase
  std::vector<Touch> all;      // every touch on the item, the changed ones included

  // The changed touch with this id, or nullptr.
  const Touch* find(int id) const;
};

class TouchTracker {
 public:
  class Handler {
   public:
    virtual ~Handler() = default;
    virtual void touchesBegan(const TouchSet& touches) {}
    virtual void touchesMoved(const TouchSet& touches) {}
    virtual void touchesEnded(const TouchSet& touches) {}
    virtual void touchesCancelled(const TouchSet& touches) {}
  };

  // handler: told of every change (not owned).
  explicit TouchTracker(Handler& handler);

  // Feed an item's events here (their positions are in its coordinates); each returns whether the event was
  // taken (and accepts it).
  bool touchEvent(QTouchEvent* event);
  bool mouseEvent(QMouseEvent* event);
  // The item lost its grab: every touch in progress is cancelled.
  void ungrab();

  bool isTracking() const { return !touches_.empty(); }
  int touchCount() const { return int(touches_.size()); }

 private:
  void deliver(TouchPhase phase, std::vector<Touch> changed);
  Touch& begin(int key, QPointF position, double time);
  std::vector<Touch> all() const;

  Handler& handler_;
  // By the event point's id (the mouse is key -1).
  std::map<int, Touch> touches_;
  int nextId_ = 1;
};

// A QQuickItem that takes touch and mouse events through a TouchTracker and hands them to its four
// handlers.
class TouchItem : public QQuickItem, public TouchTracker::Handler {
  Q_OBJECT
 public:
  explicit TouchItem(QQuickItem* parent = nullptr);
  const TouchTracker& touchTracker() const { return tracker_; }

 protected:
  void touchEvent(QTouchEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void touchUngrabEvent() override;
  void mouseUngrabEvent() override;

 private:
  TouchTracker tracker_;
};

}  // namespace ui
