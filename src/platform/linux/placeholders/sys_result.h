#pragma once

#include <cerrno>
#include <concepts>

#include "base/result.h"
#include "platform/linux/system_call.h"

namespace platform::placeholders {

/// A failure that keeps its exact number, because the kernel hands that on to a program.
struct Errno {
  int number = 0;

  bool operator==(const Errno&) const = default;
  operator base::IoError() const { return system_error(number).error(); }
};

template <class T>
using SysResult = base::Result<T, Errno>;

inline std::unexpected<Errno> failure(int number) { return std::unexpected(Errno{number}); }

template <class T>
bool failed_with(const SysResult<T>& result, int number) {
  return !result && result.error().number == number;
}

/// What a system call returned, or its `errno`.
template <std::signed_integral T>
SysResult<T> returned(T value) {
  if (value == -1) return failure(errno);
  return value;
}

/// Like `returned`, for a call that only succeeds or fails.
inline SysResult<void> succeeded(int status) {
  if (status == -1) return failure(errno);
  return {};
}

}  // namespace platform::placeholders
