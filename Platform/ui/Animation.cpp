#include "Platform/ui/Animation.h"

#include <QHash>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QTimer>
#include <memory>

namespace ui {

namespace {

// A running named animation. It calls its did-stop callback exactly once.
class NamedGroup : public QParallelAnimationGroup {
 public:
  NamedGroup(QString name, DidStop didStop) : name_(std::move(name)), didStop_(std::move(didStop)) {
    registry().push_back(this);
    // Stopped by running to its end, by stop(), or because an animated object went away.
    connect(this, &QAbstractAnimation::stateChanged, this, [this](State now, State) {
      if (now == Stopped) report(currentTime() >= totalDuration());
    });
  }
  ~NamedGroup() override { registry().removeAll(this); }
  const QString& name() const { return name_; }
  void report(bool finished) {
    registry().removeAll(this);
    if (reported_) return;
    reported_ = true;
    DidStop callback = std::move(didStop_);
    deleteLater();
    if (callback) callback(name_, finished);
  }
  static QList<NamedGroup*>& registry() {
    static QList<NamedGroup*> groups;
    return groups;
  }

 private:
  QString name_;
  DidStop didStop_;
  bool reported_ = false;
};

struct RunningTransition {
  QPointer<QQuickItem> layer;
  QString key;
  QPointer<NamedGroup> group;
  std::function<void()> jumpToEnd;
};

std::vector<std::shared_ptr<RunningTransition>>& transitions() {
  static std::vector<std::shared_ptr<RunningTransition>> running;
  return running;
}

void forget(const RunningTransition* t) {
  auto& all = transitions();
  for (auto it = all.begin(); it != all.end(); ++it)
    if (it->get() == t) {
      all.erase(it);
      return;
    }
}

}  // namespace

QPointer<QAbstractAnimation> Animation::run(const QString& name, std::chrono::milliseconds duration,
                                            std::vector<PropertyChange> changes, DidStop didStop,
                                            QEasingCurve curve) {
  auto* group = new NamedGroup(name, std::move(didStop));
  if (duration.count() <= 0) {
    for (const PropertyChange& c : changes)
      if (c.object) c.object->setProperty(c.property.constData(), c.to);
    QPointer<NamedGroup> guard(group);
    QTimer::singleShot(0, group, [guard] {
      if (guard) guard->report(true);
    });
    return group;
  }
  for (const PropertyChange& c : changes) {
    if (!c.object) continue;
    auto* animation = new QPropertyAnimation(c.object, c.property, group);
    animation->setDuration(static_cast<int>(duration.count()));
    animation->setEndValue(c.to);
    animation->setEasingCurve(curve);
  }
  if (group->animationCount() == 0) {
    QPointer<NamedGroup> guard(group);
    QTimer::singleShot(static_cast<int>(duration.count()), group, [guard] {
      if (guard) guard->report(true);
    });
    return group;
  }
  group->start();
  return group;
}

int Animation::stop(const QString& name) {
  QList<NamedGroup*> matching;
  for (NamedGroup* g : NamedGroup::registry())
    if (g->name() == name) matching.push_back(g);
  for (NamedGroup* g : matching) {
    g->stop();
    g->report(false);
  }
  return static_cast<int>(matching.size());
}

bool Animation::stop(QAbstractAnimation* animation) {
  for (NamedGroup* g : NamedGroup::registry())
    if (g == animation) {
      g->stop();
      g->report(false);
      return true;
    }
  return false;
}

QStringList Animation::running() {
  QStringList names;
  for (NamedGroup* g : NamedGroup::registry()) names.push_back(g->name());
  return names;
}

void Transition::run(QQuickItem* layer, QQuickItem* item, const TransitionSpec& transition, bool appearing,
                     DidStop didStop) {
  // The same key on the same layer: the running one jumps to its end and reports finished = false.
  std::vector<std::shared_ptr<RunningTransition>> replaced;
  for (const auto& t : transitions())
    if (t->layer == layer && t->key == transition.key) replaced.push_back(t);
  for (const auto& t : replaced) {
    forget(t.get());
    if (t->jumpToEnd) t->jumpToEnd();
    if (t->group) {
      t->group->stop();
      t->group->report(false);
    }
  }

  const QPointF end = item->position();
  const qreal endOpacity = item->opacity();
  const qreal layerWidth = layer ? layer->width() : item->width();
  const qreal layerHeight = layer ? layer->height() : item->height();
  QPointF off = end;
  switch (transition.side) {
    case TransitionSide::FromTop:
      off.setY(appearing ? -item->height() : layerHeight);
      break;
    case TransitionSide::FromBottom:
      off.setY(appearing ? layerHeight : -item->height());
      break;
    case TransitionSide::FromLeft:
      off.setX(appearing ? -item->width() : layerWidth);
      break;
    case TransitionSide::FromRight:
      off.setX(appearing ? layerWidth : -item->width());
      break;
  }
  std::vector<PropertyChange> changes;
  QPointer<QQuickItem> target(item);
  std::function<void()> jumpToEnd;
  if (transition.type == TransitionType::Fade) {
    qreal from = appearing ? 0.0 : endOpacity, to = appearing ? endOpacity : 0.0;
    item->setOpacity(from);
    changes.push_back({item, "opacity", to});
    jumpToEnd = [target, to] {
      if (target) target->setOpacity(to);
    };
  } else {
    QPointF from = appearing ? off : end, to = appearing ? end : off;
    item->setPosition(from);
    changes.push_back({item, "x", to.x()});
    changes.push_back({item, "y", to.y()});
    jumpToEnd = [target, to] {
      if (target) target->setPosition(to);
    };
  }
  auto running = std::make_shared<RunningTransition>();
  running->layer = layer;
  running->key = transition.key;
  running->jumpToEnd = jumpToEnd;
  transitions().push_back(running);
  RunningTransition* raw = running.get();
  QPointer<QAbstractAnimation> group =
      Animation::run(transition.key, transition.duration, std::move(changes),
                     [raw, didStop = std::move(didStop)](const QString& name, bool finished) {
                       // Ended any way (replaced ones are already forgotten; an item that went away
                       // stops its transition early): no longer running on the layer.
                       forget(raw);
                       if (didStop) didStop(name, finished);
                     });
  running->group = static_cast<NamedGroup*>(group.data());
}

QStringList Transition::runningKeys(QQuickItem* layer) {
  QStringList keys;
  for (const auto& t : transitions())
    if (t->layer == layer) keys.push_back(t->key);
  return keys;
}

}  // namespace ui
