#pragma once

#include <chrono>
#include <optional>

#include "base/threading.h"
#include "base/time.h"
#include "fs_cfapi/alarm.h"

namespace vantorell_desktop_fs_cfapi::watch {

/// When the paths whose classification failed are tried again. A failure may only mean that the
/// service is away, as for a copy of a file whose content has to be downloaded first. So the first
/// round comes soon, and each round that leaves failures behind puts the next one off twice as
/// long, so that a service which stays away costs little. Safe to use from any thread.
class RetryRounds {
 public:
  static constexpr std::chrono::seconds kFirstWait{5};
  static constexpr std::chrono::seconds kLongestWait{300};

  explicit RetryRounds(Alarm& alarm) : alarm_(alarm) {}

  /// A path has failed: a round is due after the wait, unless one is due already. The alarm rings
  /// for it.
  void failed();
  /// No path has: the next failure waits for the first wait again.
  void none_failed() { *state_.lock() = {}; }

  std::optional<base::Instant> next_due() const { return state_.lock()->due; }
  /// Takes the round that is due. The caller tries every failed path again.
  void begin();

 private:
  struct State {
    std::optional<base::Instant> due;
    base::Duration wait = kFirstWait;
  };

  Alarm& alarm_;
  base::Guarded<State> state_;
};

}  // namespace vantorell_desktop_fs_cfapi::watch
