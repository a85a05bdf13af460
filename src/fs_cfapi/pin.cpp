/*
 * Copies pin states from placeholders into the store, and sets states or drops file data on the
 * placeholders themselves. `changed` only queues paths and sets the alarm; its work, `follow_all`,
 * empties the queue and compares each state with what `last_` remembers.
 */
#include "fs_cfapi/pin.h"

#include <optional>
#include <utility>

#include "base/log.h"
#include "core/store/pin.h"
#include "fs_cfapi/populate/populate.h"
#include "fs_cfapi/root.h"

namespace vantorell_desktop_fs_cfapi::pin {
namespace {

using cloud::PinState;

constexpr base::Logger kLog("vantorell_desktop_fs_cfapi::pin");

/// None if the state says nothing about the entry's pin.
std::optional<bool> wanted_pin(PinState state, bool was_pinned) {
  if (state == PinState::Pinned) return true;
  // `Unspecified` means an unpin only after a pin: it gives false if `was_pinned` is true, and
  // none otherwise.
  if (state == PinState::Unpinned || (state == PinState::Unspecified && was_pinned)) return false;
  return std::nullopt;
}

Result<void> set_state(cloud::SyncRoot& root, const Path& path, PinState state) {
  const auto set = root.set_pin_state(path, state);
  if (!set) return std::unexpected(root::win(set.error()));
  return {};
}

}  // namespace

void Pins::changed(const std::vector<Path>& paths) {
  for (const auto& path : paths) reported_.lock()->push_back(path.native());
  alarm_.set(alarm_.now());
}

void Pins::follow_all() {
  // The lock lasts only for this statement, so `changed` can queue more paths while these are
  // followed.
  const auto reported = std::exchange(*reported_.lock(), {});
  for (const Path path : reported) {
    if (const auto followed = follow(path); !followed) {
      kLog.warn("pin state of {}: {}", path, followed.error());
    }
  }
}

core::Result<void> Pins::follow(const Path& path) {
  const auto state = populate::state(root_, path);
  if (!state || state->label.identity.empty() || core::ids::is_room(state->label.identity)) {
    return {};
  }
  const auto id = TRY(entries_.resolve(state->label.identity));
  const auto known = last_.find(id);
  const auto before = known == last_.end() ? std::nullopt : std::optional(known->second);
  const auto pinned = wanted_pin(state->pin_state, before.value_or(false));
  // A state that is reported twice ends here the second time, without a write to the store.
  if (!pinned || pinned == before) return {};

  last_[id] = *pinned;
  if (!*pinned) {
    TRY(core::pin::unpin(db_, id));
  } else if (!TRY(db_.pinned_above(id))) {
    TRY(core::pin::pin(db_, id));
  }
  return {};
}

Result<void> set_pin(cloud::SyncRoot& root, const Path& path, bool pinned) {
  const auto below = base::path_below(root.path(), path);
  // What is left below the root is empty for the root itself, which is the business of `pin_root`.
  if (!below || below->empty()) {
    return base::io_error(base::IoError::Kind::InvalidInput, "pin a path inside the mount");
  }
  return set_state(root, path, pinned ? PinState::Pinned : PinState::Unspecified);
}

Result<void> pin_root(cloud::SyncRoot& root) {
  return set_state(root, root.path(), PinState::Pinned);
}

void evict(cloud::SyncRoot& root, const Path& path, const Entries& entries) {
  const auto state = populate::state(root, path);
  if (!state || !state->in_sync || state->on_disk == 0 || state->pin_state == PinState::Pinned) {
    return;
  }
  // If the store cannot tell whether changes are pending, the data stays, as it may be the only
  // copy.
  if (entries.has_pending(state->label.identity).value_or(true)) return;
  if (const auto dropped = root.update(path, {.dehydrate = true}); !dropped) {
    kLog.debug("dehydrate {}: {}", path, dropped.error());
  }
}

}  // namespace vantorell_desktop_fs_cfapi::pin
