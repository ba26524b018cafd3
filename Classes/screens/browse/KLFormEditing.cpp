#include "Classes/screens/browse/KLFormEditing.h"

#include <QPointer>
#include <QTimer>

void KLFormEditing::began() {
  ++count_;
  if (shown_) return;
  shown_ = true;
  if (onFirstBegan) onFirstBegan();
}

void KLFormEditing::ended() {
  if (count_ == 0) return;
  if (--count_ > 0) return;
  QPointer<KLFormEditing> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self || self->count_ > 0 || !self->shown_) return;
    self->shown_ = false;
    if (self->onLastEnded) self->onLastEnded();
  });
}
