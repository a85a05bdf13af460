/*
 * Orders changed paths by their last touch and lets each be classified once it has been quiet for
 * kQuietPeriod. One map finds the serial of a path's last touch and the other sorts the touches by
 * serial, so both must change under the same lock. `run` compares serials to tell whether the path
 * was touched during its classification.
 */
#include "fs_cfapi/watch/debouncer.h"

namespace vantorell_desktop_fs_cfapi::watch {

void Debouncer::touch(const Path& path) {
  const auto state = state_.lock();
  const auto serial = state->next_serial++;
  const auto quiet_at = alarm_.now() + kQuietPeriod;
  if (const auto* earlier = state->touches.find(path)) state->in_order.erase(*earlier);
  state->touches.put(path, serial);
  state->in_order.emplace(serial, Touch{path.native(), quiet_at});
  alarm_.set(quiet_at);
}

std::optional<Debouncer::Waiting> Debouncer::next() const {
  const auto state = state_.lock();
  if (state->in_order.empty()) return std::nullopt;
  const auto& oldest = state->in_order.begin()->second;
  return Waiting{oldest.path, oldest.quiet_at};
}

void Debouncer::run(const Path& path, Turn turn, const std::function<void()>& classify) {
  const auto last = last_touch(path);
  if (!last) return;
  // A touch since the path's turn came has begun its quiet period anew, and set the alarm for it.
  if (turn == Turn::WhenQuiet && last->quiet_at > alarm_.now()) return;
  // No lock is held here, so `classify` may itself touch paths.
  classify();

  const auto state = state_.lock();
  // If serial 4 has become 7 meanwhile, 4 is gone from the order, nothing is erased and the path
  // goes on waiting.
  const bool still_quiet = state->in_order.erase(last->serial) != 0;
  if (still_quiet) state->touches.erase(path);
}

std::optional<Debouncer::LastTouch> Debouncer::last_touch(const Path& path) const {
  const auto state = state_.lock();
  const auto* serial = state->touches.find(path);
  if (!serial) return std::nullopt;
  return LastTouch{*serial, state->in_order.at(*serial).quiet_at};
}

}  // namespace vantorell_desktop_fs_cfapi::watch
