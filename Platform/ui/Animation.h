#pragma once

// Named animations with a did-stop callback, the way screens animate their views: a set of property
// changes that run together over one duration; when the last has stopped, the callback hears the
// animation's name and whether it ran to its end (false when it was replaced or stopped early).
//
// Keyed transitions on a layer: an item appears or disappears with a fade, a move in, a push or a
// reveal; a transition started under the key of one still running on the same layer replaces it
// (the old one jumps to its end first and reports finished = false).

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <vector>

class QAbstractAnimation;
class QQuickItem;

namespace ui {

using DidStop = std::function<void(const QString& name, bool finished)>;

struct PropertyChange {
  QObject* object;
  QByteArray property;
  QVariant to;
};

class Animation {
 public:
  // Starts the changes now; a zero duration sets them at once and reports the stop on the next turn
  // of the event loop, as a running animation would. Returns the running animation (for stop()).
  static QPointer<QAbstractAnimation> run(const QString& name, std::chrono::milliseconds duration,
                                          std::vector<PropertyChange> changes, DidStop didStop = {},
                                          QEasingCurve curve = QEasingCurve::InOutQuad);
  // Stops every running animation of name (each reports finished = false). Returns how many.
  static int stop(const QString& name);
  // Stops one animation returned by run() (it reports finished = false); false when it had stopped.
  static bool stop(QAbstractAnimation* animation);
  // Names of the animations running now, oldest first.
  static QStringList running();
};

enum class TransitionType { Fade, MoveIn, Push, Reveal };
enum class TransitionSide { FromTop, FromBottom, FromLeft, FromRight };

struct TransitionSpec {
  QString key;
  TransitionType type = TransitionType::Fade;
  TransitionSide side = TransitionSide::FromTop;
  std::chrono::milliseconds duration{250};
};

class Transition {
 public:
  // Shows (appearing) or hides item, a child of layer, with the transition. The item's position and
  // opacity are where they should end before the call; the transition starts from off there.
  static void run(QQuickItem* layer, QQuickItem* item, const TransitionSpec& transition, bool appearing,
                  DidStop didStop = {});
  // Keys of the transitions running on layer.
  static QStringList runningKeys(QQuickItem* layer);
};

}  // namespace ui
