#pragma once

#include <cerrno>
#include <concepts>
#include <system_error>

#include "base/result.h"

namespace platform {

/// The failed result for an `errno` value.
inline std::unexpected<base::IoError> system_error(int number = errno) {
  return std::unexpected(base::IoError(std::error_code(number, std::system_category())));
}

/// Makes a system call that fails with -1 and `errno`, again whenever a signal interrupts it.
template <std::invocable Call>
base::Result<std::invoke_result_t<Call>> system_call(Call call) {
  for (;;) {
    if (const auto result = call(); result != -1) return result;
    if (errno != EINTR) return system_error();
  }
}

/// The outcome of a system call that returned `status`.
inline base::Result<void> checked(int status) {
  if (status == -1) return system_error();
  return {};
}

}  // namespace platform
