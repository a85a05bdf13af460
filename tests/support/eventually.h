#pragma once

#include <chrono>
#include <concepts>
#include <thread>

namespace support {

/// How long a test waits for what should happen at once. Only a failing test waits that long.
inline constexpr std::chrono::seconds kPatience{30};

/// Waits for other threads or processes to make `condition` true. False if they never do.
template <std::predicate Condition>
[[nodiscard]] bool eventually(Condition condition, std::chrono::seconds patience = kPatience) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace support
