#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace base {

/// A mutex that may be held through long waits, since waiting for it can be stopped:
///
///   if (!mutex.lock(stop)) return stopped();
///   const std::lock_guard held(mutex, std::adopt_lock);
class StoppableMutex {
 public:
  /// False if `stop` came while somebody else held it.
  [[nodiscard]] bool lock(std::stop_token stop) {
    std::unique_lock state(mutex_);
    if (!released_.wait(state, stop, [this] { return !held_; })) return false;
    held_ = true;
    return true;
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
