#pragma once

// WeakPtr<T>: a pointer to an object of the main thread that knows when the object is gone. Tasks
// posted to the main run loop, and callbacks that may outlive their object, hold one instead of a
// raw pointer; get() returns nullptr once the object has been destroyed.
//
//   class KLThing {
//     ...
//     void finishLater() {
//       base::RunLoop::main().post([thing = weakFactory_.getWeakPtr()] {
//         if (KLThing* self = thing.get()) self->finish();
//       });
//     }
//     base::WeakPtrFactory<KLThing> weakFactory_{this};  // last: invalidates before the rest goes
//   };
//
// The check is only sound where the object is destroyed: the main thread. A WeakPtr may be made,
// copied and dropped on any thread, but get() (and so every dereference) asserts that it runs on
// the main thread, and the factory asserts that it is destroyed there. A WeakPtr does not keep the
// object alive.
//
// The factory is declared as the owner's last member, so that its weak pointers are invalidated
// before any other member is destroyed; they stay valid while the owner's destructor body runs.
// The same factory also answers "am I still alive?" after calling out to code that may destroy the
// owner (a delegate, a completion):
//
//   base::WeakPtr<KLThing> alive = weakFactory_.getWeakPtr();
//   delegate_->thingDidChange(*this);
//   if (!alive) return;

#include <memory>

#include "Platform/base/MainThread.h"

namespace base {

template <typename T>
class WeakPtrFactory;

template <typename T>
class WeakPtr {
 public:
  WeakPtr() = default;

  // The object, or nullptr once it is gone (or for a default-made WeakPtr). Main thread only.
  T* get() const {
    KL_ASSERT_MAIN_THREAD();
    return flag_ && flag_->valid ? object_ : nullptr;
  }
  explicit operator bool() const { return get() != nullptr; }
  T* operator->() const {
    T* object = get();
    KL_ASSERT(object != nullptr);
    return object;
  }

 private:
  friend class WeakPtrFactory<T>;
  struct Flag {
    bool valid = true;  // written and read on the main thread only
  };
  WeakPtr(std::shared_ptr<const Flag> flag, T* object) : flag_(std::move(flag)), object_(object) {}

  std::shared_ptr<const Flag> flag_;
  T* object_ = nullptr;
};

template <typename T>
class WeakPtrFactory {
 public:
  explicit WeakPtrFactory(T* owner) : owner_(owner), flag_(std::make_shared<Flag>()) {
    KL_ASSERT(owner != nullptr);
  }
  // Every weak pointer handed out reads nullptr from now on.
  ~WeakPtrFactory() {
    KL_ASSERT_MAIN_THREAD();
    flag_->valid = false;
  }
  WeakPtrFactory(const WeakPtrFactory&) = delete;
  WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;

  // Any thread, while the owner is alive.
  WeakPtr<T> getWeakPtr() const { return WeakPtr<T>(flag_, owner_); }

 private:
  using Flag = typename WeakPtr<T>::Flag;
  T* const owner_;
  const std::shared_ptr<Flag> flag_;
};

}  // namespace base
