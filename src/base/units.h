#pragma once

#include <cstdint>
#include <limits>

namespace base {

inline constexpr std::uint64_t kKiB = 1024;
inline constexpr std::uint64_t kMiB = 1024 * kKiB;

/// `count` MiB in bytes, or the largest value where that does not fit.
constexpr std::uint64_t mebibytes(std::uint64_t count) {
  constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
  return count > kLargest / kMiB ? kLargest : count * kMiB;
}

}  // namespace base
