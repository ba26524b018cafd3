#pragma once

#include <functional>
#include <string>
#include <utility>

namespace base {

// A target/action pair: the callable, the identity of the object that will be called (used only to
// compare and to cancel, never dereferenced) and the action's name (for "same target and action").
template <typename... Args>
class TargetAction {
 public:
  TargetAction() = default;
  TargetAction(const void* target, std::string action, std::function<void(Args...)> call)
      : target_(target), action_(std::move(action)), call_(std::move(call)) {}

  const void* target() const { return target_; }
  const std::string& action() const { return action_; }
  explicit operator bool() const { return static_cast<bool>(call_); }

  bool sameAs(const TargetAction& other) const {
    return target_ == other.target_ && action_ == other.action_;
  }
  bool targets(const void* target) const { return target_ == target; }

  void operator()(Args... args) const {
    if (call_) call_(std::forward<Args>(args)...);
  }

 private:
  const void* target_ = nullptr;
  std::string action_;
  std::function<void(Args...)> call_;
};

}  // namespace base
