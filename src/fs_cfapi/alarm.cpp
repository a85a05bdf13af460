/*
 * Keeps the earliest time asked for and posts a job for it. The work runs unlocked, so it may call
 * `set`; that time is scheduled once the work returns.
 */
#include "fs_cfapi/alarm.h"

namespace vantorell_desktop_fs_cfapi {

void Alarm::set(base::Instant at) {
  const auto state = state_.lock();
  if (state->at && *state->at <= at) return;
  state->at = at;
  schedule(*state);
}

void Alarm::schedule(const State& state) {
  if (state.at && !state.ringing) jobs_.post_at(*state.at, [this, at = *state.at] { ring(at); });
}

void Alarm::ring(base::Instant at) {
  {
    const auto state = state_.lock();
    // After `set` for 10 and then 5, the job for 10 no longer matches and does nothing.
    const bool superseded = state->ringing || state->at != at;
    if (superseded) return;
    *state = {.at = std::nullopt, .ringing = true};
  }
  work_();

  const auto state = state_.lock();
  state->ringing = false;
  schedule(*state);
}

}  // namespace vantorell_desktop_fs_cfapi
