#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace base {

/// A point on the monotonic clock, and the distance between two.
using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

/// Wall-clock time in ticks of 100 ns, which hold every date that the service can write.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using SystemTime = std::chrono::sys_time<Ticks>;

/// Whole `Unit`s since 1970; 0 for an earlier time.
template <class Unit>
constexpr std::int64_t since_epoch(SystemTime time) {
  return std::chrono::floor<Unit>(std::max(time, SystemTime{}).time_since_epoch()).count();
}

}  // namespace base
