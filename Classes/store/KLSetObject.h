#pragma once

// An object wrapped so that sets and maps compare it by identity, not by its own equality (two
// distinct albums with one id are two entries). Holds the object (shared).

#include <cstddef>
#include <functional>
#include <memory>

template <typename T>
class KLSetObject {
 public:
  explicit KLSetObject(std::shared_ptr<T> object) : object_(std::move(object)) {}
  static KLSetObject setObjectWithObject(std::shared_ptr<T> object) { return KLSetObject(std::move(object)); }

  const std::shared_ptr<T>& object() const { return object_; }
  bool operator==(const KLSetObject& other) const { return object_.get() == other.object_.get(); }
  size_t hash() const { return std::hash<const void*>{}(object_.get()); }

 private:
  std::shared_ptr<T> object_;
};

template <typename T>
struct std::hash<KLSetObject<T>> {
  size_t operator()(const KLSetObject<T>& wrapper) const { return wrapper.hash(); }
};
