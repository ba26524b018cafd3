#include "Platform/ui/TouchTracker.h"

#include <QEventPoint>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTouchEvent>
#include <utility>

namespace ui {

namespace {
constexpr int kMouseKey = -1;

double seconds(quint64 milliseconds) { return double(milliseconds) / 1000.0; }
}  // namespace

const Touch* TouchSet::find(int id) const {
  for (const Touch& t : changed)
    if (t.id == id) return &t;
  return nullptr;
}

TouchTracker::TouchTracker(Handler& handler) : handler_(handler) {}

Touch& TouchTracker::begin(int key, QPointF position, double time) {
  Touch& t = touches_[key];
  t.id = nextId_++;
  t.phase = TouchPhase::Began;
  t.position = t.previousPosition = t.startPosition = position;
  t.timestamp = t.startTimestamp = time;
  return t;
}

std::vector<Touch> TouchTracker::all() const {
  std::vector<Touch> list;
  list.reserve(touches_.size());
  for (const auto& [key, touch] : touches_) list.push_back(touch);
  return list;
}

void TouchTracker::deliver(TouchPhase phase, std::vector<Touch> changed) {
  if (changed.empty()) return;
  TouchSet set{std::move(changed), all()};
  switch (phase) {
    case TouchPhase::Began:
      handler_.touchesBegan(set);
      break;
    case TouchPhase::Moved:
      handler_.touchesMoved(set);
      break;
    case TouchPhase::Ended:
      handler_.touchesEnded(set);
      break;
    case TouchPhase::Cancelled:
      handler_.touchesCancelled(set);
      break;
    case TouchPhase::Stationary:
      break;
  }
}

bool TouchTracker::touchEvent(QTouchEvent* event) {
  if (event->type() == QEvent::TouchCancel) {
    ungrab();
    event->accept();
    return true;
  }
  const double time = seconds(event->timestamp());
  // What this event does not mention stays where it was.
  for (auto& [key, touch] : touches_) {
    touch.phase = TouchPhase::Stationary;
    touch.previousPosition = touch.position;
  }
  std::vector<int> began, moved, ended;
  for (const QEventPoint& point : event->points()) {
    const int key = point.id();
    auto known = touches_.find(key);
    switch (point.state()) {
      case QEventPoint::State::Pressed:
        if (known != touches_.end()) {
          // A finger we never saw lift: it is over, and this is a new one.
          Touch lost = known->second;
          lost.phase = TouchPhase::Cancelled;
          touches_.erase(known);
          deliver(TouchPhase::Cancelled, {lost});
        }
        begin(key, point.position(), time);
        began.push_back(key);
        break;
      case QEventPoint::State::Updated:
        if (known == touches_.end()) break;
        known->second.position = point.position();
        known->second.timestamp = time;
        known->second.phase = TouchPhase::Moved;
        moved.push_back(key);
        break;
      case QEventPoint::State::Released:
        if (known == touches_.end()) break;
        known->second.position = point.position();
        known->second.timestamp = time;
        known->second.phase = TouchPhase::Ended;
        ended.push_back(key);
        break;
      default:  // stationary or unknown: nothing changes
        if (known != touches_.end()) known->second.timestamp = time;
        break;
    }
  }
  // A handler may end the tracking (an ungrab cancels everything): each step looks again.
  auto pick = [this](const std::vector<int>& keys) {
    std::vector<Touch> list;
    for (int key : keys)
      if (auto it = touches_.find(key); it != touches_.end()) list.push_back(it->second);
    return list;
  };
  deliver(TouchPhase::Began, pick(began));
  deliver(TouchPhase::Moved, pick(moved));
  std::vector<Touch> finished = pick(ended);
  if (!finished.empty()) {
    deliver(TouchPhase::Ended, finished);
    for (int key : ended) touches_.erase(key);
  }
  event->accept();
  return true;
}

bool TouchTracker::mouseEvent(QMouseEvent* event) {
  // A touch screen's presses reach the item as touch events; mouse events made from them are not
  // a second finger.
  const QPointingDevice* device = event->pointingDevice();
  if (device && device->type() == QInputDevice::DeviceType::TouchScreen) {
    event->ignore();
    return false;
  }
  const double time = seconds(event->timestamp());
  auto known = touches_.find(kMouseKey);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      if (event->button() != Qt::LeftButton || known != touches_.end()) {
        // Other buttons are not fingers; a press while the left is down changes nothing.
        event->setAccepted(known != touches_.end());
        return known != touches_.end();
      }
      deliver(TouchPhase::Began, {begin(kMouseKey, event->position(), time)});
      break;
    }
    case QEvent::MouseMove: {
      if (known == touches_.end()) {
        event->ignore();
        return false;
      }
      Touch& t = known->second;
      t.previousPosition = t.position;
      t.position = event->position();
      t.timestamp = time;
      t.phase = TouchPhase::Moved;
      deliver(TouchPhase::Moved, {t});
      break;
    }
    case QEvent::MouseButtonRelease: {
      if (known == touches_.end() || event->button() != Qt::LeftButton) {
        event->setAccepted(known != touches_.end());
        return known != touches_.end();
      }
      Touch& t = known->second;
      t.previousPosition = t.position;
      t.position = event->position();
      t.timestamp = time;
      t.phase = TouchPhase::Ended;
      deliver(TouchPhase::Ended, {t});
      touches_.erase(kMouseKey);
      break;
    }
    default:
      event->ignore();
      return false;
  }
  event->accept();
  return true;
}

void TouchTracker::ungrab() {
  if (touches_.empty()) return;
  std::vector<Touch> cancelled = all();
  for (Touch& t : cancelled) {
    t.phase = TouchPhase::Cancelled;
    t.previousPosition = t.position;
  }
  touches_.clear();
  handler_.touchesCancelled(TouchSet{cancelled, cancelled});
}

TouchItem::TouchItem(QQuickItem* parent) : QQuickItem(parent), tracker_(*this) {
  setAcceptTouchEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton);
}

void TouchItem::touchEvent(QTouchEvent* event) { tracker_.touchEvent(event); }
void TouchItem::mousePressEvent(QMouseEvent* event) { tracker_.mouseEvent(event); }
void TouchItem::mouseMoveEvent(QMouseEvent* event) { tracker_.mouseEvent(event); }
void TouchItem::mouseReleaseEvent(QMouseEvent* event) { tracker_.mouseEvent(event); }
void TouchItem::touchUngrabEvent() { tracker_.ungrab(); }
void TouchItem::mouseUngrabEvent() { tracker_.ungrab(); }

}  // namespace ui
