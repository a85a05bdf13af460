#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "base/result.h"

namespace base {

/// A mutex that may be held through long waits, since waiting for it can be stopped:
///
///   const auto held = TRY(mutex.lock(stop));
class StoppableMutex {
 public:
  /// Fails if `stop` came while somebody else held it.
  Result<std::unique_lock<StoppableMutex>> lock(std::stop_token stop) {
    std::unique_lock state(mutex_);
    if (!released_.wait(state, stop, [this] { return !held_; })) return stopped();
    held_ = true;
    return std::unique_lock(*this, std::adopt_lock);
  }

  void unlock() {
    const std::lock_guard state(mutex_);
    held_ = false;
    released_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any released_;
  bool held_ = false;
};

}  // namespace base
