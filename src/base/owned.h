#pragma once

#include <memory>

namespace base {

template <auto Free>
struct Freeing {
  void operator()(auto* object) const { Free(object); }
};

/// An object of a C library, released by the function that the library has for it.
template <class T, auto Free>
using Owned = std::unique_ptr<T, Freeing<Free>>;

}  // namespace base
