#pragma once

#include <atomic>

#include "base/clock.h"

namespace support {

/// A clock that moves only when the test moves it. Its wall time starts at the real one.
class TestClock final : public base::Clock {
 public:
  base::Instant now() const override { return base::Instant(elapsed_.load()); }
  base::SystemTime wall_time() const override;

  /// Moves the time on and expires the deadlines that it passes.
  void advance(base::Duration duration);

  /// Whether somebody waits for the moment `duration` from now.
  bool has_nap(base::Duration duration) const;

  /// Waits until somebody waits for the moment `duration` from now. False if nobody ever does.
  [[nodiscard]] bool await_nap(base::Duration duration) const;

  /// `await_nap`, then `advance` to its end.
  [[nodiscard]] bool pass_nap(base::Duration duration);

 private:
  void next_deadline_changed() override {}

  const base::SystemTime start_ = Clock::system().wall_time();
  std::atomic<base::Duration> elapsed_;
};

}  // namespace support
