#pragma once

// The platform's notifications (memory warning, termination, device orientation, keyboard, text
// changes) and the centre that hands them to observers.
//
// Observers register with their identity (used only to compare, never dereferenced), the name they
// want and, optionally, the one sender they want it from. Notifications are always delivered on the
// main run loop's thread: a post on that thread delivers at once, a post from any other thread is
// delivered when the loop runs the posted delivery. Observers are called in registration order.
//
// Removal takes effect at once, also in the middle of a delivery: a removed observer is not called
// again. When removeObserver() is called on another thread while the main thread is inside that
// observer's callback, it waits for the callback to return, so the observer may be destroyed after.

#include <functional>
#include <memory>

namespace base {

enum class NotificationName {
  MemoryWarning,
  WillTerminate,
  DeviceOrientationChanged,  // info.orientation: 1 portrait, 2 upside down, 3 landscape left, 4 right
  KeyboardWillShow,          // the keyboard ones: info.keyboardHeight, in points
  KeyboardDidShow,
  KeyboardWillHide,
  KeyboardDidHide,
  TextChanged,  // sender: the text field or view whose text changed
};

struct NotificationInfo {
  int orientation = 0;
  double keyboardHeight = 0;
};

struct Notification {
  NotificationName name;
  const void* sender = nullptr;
  NotificationInfo info;
};

class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;

  // The process's centre, where the platform posts.
  static NotificationCenter& shared();

  NotificationCenter();
  // Deliveries posted from other threads and not yet run are dropped.
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Any thread. sender nullptr: from every sender. Registering twice means being called twice.
  void addObserver(const void* observer, NotificationName name, Callback callback,
                   const void* sender = nullptr);
  // Any thread. Removes every registration of observer, or those for one name.
  void removeObserver(const void* observer);
  void removeObserver(const void* observer, NotificationName name);

  // Any thread; see the top of this file for where and when the observers are called.
  void post(const Notification& notification);
  void post(NotificationName name, const void* sender = nullptr, NotificationInfo info = {});

 private:
  struct Registry;
  // Shared with deliveries still waiting in the run loop, so that the centre may go first.
  std::shared_ptr<Registry> registry_;
};

}  // namespace base
