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

void Debouncer::debounce(const Path& path, const std::function<void()>& classify) {
  const auto serial = last_touch(path);
  if (!serial) return;
  classify();

  const auto state = state_.lock();
  const bool still_quiet = state->in_order.erase(*serial) != 0;
  if (still_quiet) state->touches.erase(path);
}

std::optional<Debouncer::Serial> Debouncer::last_touch(const Path& path) const {
  const auto state = state_.lock();
  const auto* serial = state->touches.find(path);
  if (!serial) return std::nullopt;
  return *serial;
}

}  // namespace vantorell_desktop_fs_cfapi::watch
