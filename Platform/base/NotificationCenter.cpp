#include "Platform/base/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/base/RunLoop.h"

namespace base {

namespace {

struct Registration {
  const void* observer;
  NotificationName name;
  const void* sender;
  NotificationCenter::Callback callback;
  // guarded by the registry's lock
  bool active = true;
  int callsInFlight = 0;

  bool wants(const Notification& notification) const {
    return name == notification.name && (sender == nullptr || sender == notification.sender);
  }
};

}  // namespace

struct NotificationCenter::Registry {
  std::mutex mutex;
  std::condition_variable callReturned;
  std::vector<std::shared_ptr<Registration>> registrations;

  // Main thread only. Observers registered during the delivery are not called for it; observers
  // removed during it are not called once removed.
  void deliver(const Notification& notification) {
    std::vector<std::shared_ptr<Registration>> matching;
    {
      std::lock_guard lock(mutex);
      for (const auto& registration : registrations)
        if (registration->wants(notification)) matching.push_back(registration);
    }
    for (const auto& registration : matching) {
      {
        std::lock_guard lock(mutex);
        if (!registration->active) continue;
        ++registration->callsInFlight;
      }
      struct CallEnd {
        Registry& registry;
        Registration& registration;
        ~CallEnd() {
          {
            std::lock_guard lock(registry.mutex);
            --registration.callsInFlight;
          }
          registry.callReturned.notify_all();
        }
      } callEnd{*this, *registration};
      if (registration->callback) registration->callback(notification);
    }
    // matching goes here, outside the lock: it may hold the last reference to a removed callback
  }

  // Removes the registrations that match; no observer for everyone.
  void remove(std::optional<const void*> observer, std::optional<NotificationName> name) {
    std::vector<std::shared_ptr<Registration>> removed;  // released after the lock
    std::unique_lock lock(mutex);
    auto removedBegin = std::stable_partition(registrations.begin(), registrations.end(), [&](const auto& r) {
      return !((!observer || r->observer == *observer) && (!name || r->name == *name));
    });
    for (auto it = removedBegin; it != registrations.end(); ++it) {
      (*it)->active = false;
      removed.push_back(std::move(*it));
    }
    registrations.erase(removedBegin, registrations.end());
    // The main thread may be inside one of these callbacks right now. Waiting for it there would
    // never end (the call in flight is our caller's own), so only other threads wait.
    if (!RunLoop::isMainThread()) {
      callReturned.wait(lock, [&] {
        return std::all_of(removed.begin(), removed.end(),
                           [](const auto& r) { return r->callsInFlight == 0; });
      });
    }
    lock.unlock();
  }
};

NotificationCenter& NotificationCenter::shared() {
  // Never destroyed: other threads may post while the program exits.
  static NotificationCenter* center = new NotificationCenter();
  return *center;
}

NotificationCenter::NotificationCenter() : registry_(std::make_shared<Registry>()) {}

// Deliveries still queued in the run loop find no observers.
NotificationCenter::~NotificationCenter() { registry_->remove(std::nullopt, std::nullopt); }

void NotificationCenter::addObserver(const void* observer, NotificationName name, Callback callback,
                                     const void* sender) {
  auto registration =
      std::make_shared<Registration>(Registration{observer, name, sender, std::move(callback)});
  std::lock_guard lock(registry_->mutex);
  registry_->registrations.push_back(std::move(registration));
}

void NotificationCenter::removeObserver(const void* observer) { registry_->remove(observer, std::nullopt); }

void NotificationCenter::removeObserver(const void* observer, NotificationName name) {
  registry_->remove(observer, name);
}

void NotificationCenter::post(const Notification& notification) {
  if (RunLoop::isMainThread()) {
    registry_->deliver(notification);
    return;
  }
  RunLoop::main().post([registry = registry_, notification] { registry->deliver(notification); });
}

void NotificationCenter::post(NotificationName name, const void* sender, NotificationInfo info) {
  post(Notification{name, sender, info});
}

}  // namespace base
