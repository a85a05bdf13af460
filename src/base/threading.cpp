/*
 * Builds a ticket lock and a stoppable signal on condition variables.
 */
#include "base/threading.h"

namespace base {

void FairMutex::lock() {
  std::unique_lock lock(mutex_);
  const auto ticket = next_ticket_++;
  turn_changed_.wait(lock, [&] { return turn_ == ticket; });
}

void FairMutex::unlock() {
  const std::lock_guard lock(mutex_);
  ++turn_;
  // Wakes all waiters, because only the one whose ticket equals `turn_` can go on; waking a single
  // other one would leave everybody asleep.
  turn_changed_.notify_all();
}

void Notify::notify() {
  const std::lock_guard lock(mutex_);
  notified_ = true;
  changed_.notify_one();
}

bool Notify::wait(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  return changed_.wait(lock, stop, [this] { return std::exchange(notified_, false); });
}

void wait_for_stop(std::stop_token stop) { Notify().wait(stop); }

}  // namespace base
