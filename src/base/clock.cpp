/*
 * Turns points in time into stop requests. A `Deadline` schedules its stop source in an ordered
 * map, and the clock requests the stop once the time has come, unless the deadline is destroyed
 * first. The system clock does this on one thread, which sleeps until the earliest entry and is
 * woken when an earlier one is added.
 */
#include "base/clock.h"

#include <condition_variable>
#include <thread>

namespace base {
namespace {

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }

  SystemTime wall_time() const override {
    return std::chrono::floor<Ticks>(std::chrono::system_clock::now());
  }

 private:
  void next_deadline_changed() override {
    const std::lock_guard lock(mutex_);
    // Started late, because most commands end without ever waiting.
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    // Set under the lock, so a change that comes after the thread has looked up the next deadline
    // but before it waits is not lost.
    changed_ = true;
    wake_.notify_one();
  }

  void run(std::stop_token stop) {
    while (!stop.stop_requested()) {
      expire_deadlines();
      // Without a deadline the thread waits until it is notified or stopped.
      const auto next = next_deadline().value_or(Instant::max());
      std::unique_lock lock(mutex_);
      wake_.wait_until(lock, stop, next, [this] { return std::exchange(changed_, false); });
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool changed_ = false;
  // Declared last, so that the thread is joined before the mutex and the condition it uses are
  // destroyed.
  std::jthread thread_;
};

}  // namespace

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

bool Clock::sleep(Duration duration, std::stop_token stop) {
  // The temporary `Deadline` lives until the wait returns, and so stays scheduled that long.
  wait_for_stop(Deadline(*this, duration, stop).token());
  return !stop.stop_requested();
}

std::optional<Instant> Clock::next_deadline(Instant from) const {
  const std::lock_guard lock(mutex_);
  const auto next = deadlines_.lower_bound({from, 0});
  if (next == deadlines_.end()) return std::nullopt;
  return next->first.first;
}

void Clock::expire_deadlines() {
  std::unique_lock lock(mutex_);
  while (!deadlines_.empty() && deadlines_.begin()->first.first <= now()) {
    const auto due = deadlines_.extract(deadlines_.begin());
    lock.unlock();  // A stop callback may well set or drop a deadline.
    due.mapped().request_stop();
    lock.lock();
  }
}

Clock::Key Clock::schedule(Instant at, std::stop_source source) {
  std::unique_lock lock(mutex_);
  // The number keeps deadlines at the same instant apart, which would otherwise share one key.
  const Key key(at, scheduled_++);
  if (at <= now()) {
    // Already due, so it is never stored. The lock is released because stop callbacks run inside
    // `request_stop`.
    lock.unlock();
    source.request_stop();
  } else if (const auto added = deadlines_.emplace(key, std::move(source)).first;
             added == deadlines_.begin()) {
    lock.unlock();
    // Only a new earliest deadline shortens the wait: 5 s added behind 3 s wakes nobody.
    next_deadline_changed();
  }
  return key;
}

void Clock::cancel(Key key) {
  const std::lock_guard lock(mutex_);
  // Does nothing if the deadline has already fired and left the map.
  deadlines_.erase(key);
}

Deadline::Deadline(Clock& clock, Instant at, std::stop_token outer)
    : clock_(clock), outer_(outer, source_), key_(clock.schedule(at, source_)) {}

Deadline::Deadline(Clock& clock, Duration limit, std::stop_token outer)
    : Deadline(clock, clock.now() + limit, outer) {}

Deadline::~Deadline() { clock_.cancel(key_); }

// Asks the clock and not the token, which an outer stop may have triggered before the time was up.
bool Deadline::expired() const { return clock_.now() >= key_.first; }

}  // namespace base
