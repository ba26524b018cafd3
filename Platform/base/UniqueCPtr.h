#pragma once

// Ownership of an object a C library hands out and frees with a function of its own:
//
//   base::UniqueCPtr<X509, X509_free> certificate(X509_new());
//
// One deleter for them all, so that no file writes its own deleter struct. The free function is called
// only for a non-null pointer.

#include <memory>
#include <type_traits>

namespace base {

template <auto Free>
struct CallFree {
  template <typename T>
  void operator()(T* pointer) const {
    if (pointer) Free(pointer);
  }
};

template <typename T, auto Free>
using UniqueCPtr = std::unique_ptr<T, CallFree<Free>>;

}  // namespace base
