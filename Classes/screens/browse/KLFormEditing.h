#pragma once

// Which fields of a form are being edited, for the screens that move things with the keyboard: it
// reports when the first field begins editing and when the last has ended. Focus moving from one field
// to the next ends the one before the other begins, so an end is reported only if no field has begun
// editing by the next turn of the event loop.

#include <QObject>
#include <functional>

class KLFormEditing : public QObject {
  Q_OBJECT
 public:
  explicit KLFormEditing(QObject* parent = nullptr) : QObject(parent) {}

  std::function<void()> onFirstBegan;
  std::function<void()> onLastEnded;

  void began();
  void ended();
  int count() const { return count_; }
  bool isEditing() const { return count_ > 0 || shown_; }

 private:
  int count_ = 0;
  bool shown_ = false;  // onFirstBegan reported, onLastEnded not yet
};
