/*
 * Keeps at most one retry round booked, doubling the wait as each begins.
 */
#include "fs_cfapi/watch/retry_rounds.h"

#include <algorithm>

namespace vantorell_desktop_fs_cfapi::watch {

void RetryRounds::failed() {
  const auto state = state_.lock();
  if (state->due) return;
  state->due = alarm_.now() + state->wait;
  alarm_.set(*state->due);
}

void RetryRounds::begin() {
  const auto state = state_.lock();
  state->due.reset();
  // Unless reset, the waits run 5, 10, 20, 40, 80, 160, then 300 seconds.
  state->wait = std::min<base::Duration>(2 * state->wait, kLongestWait);
}

}  // namespace vantorell_desktop_fs_cfapi::watch
