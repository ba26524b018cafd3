#pragma once

// The one result type for an operation that can fail with a reason: either a value or an Error
// that says, in one sentence for logs and messages, what went wrong. An optional code carries a
// kind the caller may branch on (an enum of the callee's, cast to int), so no caller has to parse
// the message.
//
//   base::ErrorOr<Picture> decode(bytes);
//   base::ErrorOr<void> save(path);
//
//   auto picture = decode(bytes);
//   if (!picture) return picture.error();          // or KL_TRY(auto p, decode(bytes));
//   use(*picture);
//
// An ErrorOr holds exactly one of the two: asking a failed result for its value, or a successful one
// for its error, is a programming error and asserts.
//
// A layer whose failures carry more than a code and a sentence may name its own error type as the
// second argument (net::Transfer's TransportError keeps libcurl's code beside the kind); everything
// else uses base::Error.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "Platform/base/Assert.h"

namespace base {

class Error {
 public:
  explicit Error(std::string message, int code = 0) : message_(std::move(message)), code_(code) {}
  template <typename Code>
  requires std::is_enum_v<Code> Error(Code code, std::string message)
      : message_(std::move(message)), code_(static_cast<int>(code)) {}

  const std::string& message() const { return message_; }
  int code() const { return code_; }
  template <typename Code>
  requires std::is_enum_v<Code> Code code()
  const { return static_cast<Code>(code_); }

 private:
  std::string message_;
  int code_ = 0;
};

template <typename T, typename E = Error>
class [[nodiscard]] ErrorOr {
 public:
  ErrorOr(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  ErrorOr(E error) : state_(std::in_place_index<1>, std::move(error)) {}
  template <typename U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
           !std::is_same_v<std::remove_cvref_t<U>, E> && !std::is_same_v<std::remove_cvref_t<U>, ErrorOr>)
      ErrorOr(U&& value)
      : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool hasValue() const { return state_.index() == 0; }
  explicit operator bool() const { return hasValue(); }

  T& value() & {
    KL_ASSERT(hasValue());
    return std::get<0>(state_);
  }
  const T& value() const& {
    KL_ASSERT(hasValue());
    return std::get<0>(state_);
  }
  T&& value() && {
    KL_ASSERT(hasValue());
    return std::get<0>(std::move(state_));
  }
  T releaseValue() { return std::move(*this).value(); }
  // The value, or the fallback when the operation failed.
  T valueOr(T fallback) const& { return hasValue() ? std::get<0>(state_) : std::move(fallback); }
  T valueOr(T fallback) && { return hasValue() ? std::get<0>(std::move(state_)) : std::move(fallback); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const E& error() const {
    KL_ASSERT(!hasValue());
    return std::get<1>(state_);
  }
  E releaseError() {
    KL_ASSERT(!hasValue());
    return std::get<1>(std::move(state_));
  }

 private:
  std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] ErrorOr<void, E> {
 public:
  ErrorOr() = default;
  ErrorOr(E error) : error_(std::in_place, std::move(error)) {}

  bool hasValue() const { return !error_.has_value(); }
  explicit operator bool() const { return hasValue(); }
  const E& error() const {
    KL_ASSERT(!hasValue());
    return *error_;
  }
  E releaseError() {
    KL_ASSERT(!hasValue());
    return std::move(*error_);
  }

 private:
  std::optional<E> error_;
};

}  // namespace base

#define KL_TRY_CONCAT_INNER(a, b) a##b
#define KL_TRY_CONCAT(a, b) KL_TRY_CONCAT_INNER(a, b)

// KL_TRY(declaration, expression): evaluates an ErrorOr expression; on failure returns its Error
// from the enclosing function (which returns an ErrorOr), else binds the value to the declaration.
//   KL_TRY(auto picture, decode(bytes));
#define KL_TRY(declaration, expression)                                                                    \
  auto KL_TRY_CONCAT(klTryResult_, __LINE__) = (expression);                                               \
  if (!KL_TRY_CONCAT(klTryResult_, __LINE__)) return KL_TRY_CONCAT(klTryResult_, __LINE__).releaseError(); \
  declaration = std::move(KL_TRY_CONCAT(klTryResult_, __LINE__)).value()

// KL_TRY_VOID(expression): returns the Error of a failed ErrorOr<void> (or any ErrorOr) expression.
#define KL_TRY_VOID(expression)                          \
  do {                                                   \
    auto klTryResult = (expression);                     \
    if (!klTryResult) return klTryResult.releaseError(); \
  } while (0)
