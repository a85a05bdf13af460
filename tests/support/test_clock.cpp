/*
 * Keeps time as an atomic offset that tests move by hand, and finds sleepers by the deadline they
 * wait for.
 */
#include "support/test_clock.h"

#include "support/eventually.h"

namespace support {

base::SystemTime TestClock::wall_time() const {
  return start_ + std::chrono::floor<base::Ticks>(elapsed_.load());
}

void TestClock::advance(base::Duration duration) {
  // A failed exchange reloads `old`, so advances made on several threads at once add up.
  for (auto old = elapsed_.load(); !elapsed_.compare_exchange_weak(old, old + duration);) {
  }
  // Comes after the time has moved, so that whoever wakes reads the new time.
  expire_deadlines();
}

bool TestClock::has_nap(base::Duration duration) const {
  const auto end = now() + duration;
  return next_deadline(end) == end;
}

bool TestClock::await_nap(base::Duration duration) const {
  const auto end = now() + duration;
  return eventually([&] { return next_deadline(end) == end; });
}

bool TestClock::pass_nap(base::Duration duration) {
  if (!await_nap(duration)) return false;
  advance(duration);
  return true;
}

}  // namespace support
