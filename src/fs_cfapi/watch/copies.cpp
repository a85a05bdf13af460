#include "fs_cfapi/watch/copies.h"

#include "fs_cfapi/populate/populate.h"
#include "fs_cfapi/watch/log.h"

namespace vantorell_desktop_fs_cfapi::watch {

core::Result<bool> Copies::await_data(const Path& copy, const cloud::Item& item) {
  if (TRY(waits(copy))) return true;
  if (item.size > 0 && item.placeholder->on_disk == 0) TRY(take_version_at_hand(copy, item));
  return TRY(fetch(copy, copy));
}

Result<bool> Copies::await_backup(const Path& saver, const Path& backup) {
  auto awaits = waits(saver);
  if (awaits && !*awaits) awaits = fetch(backup, saver);
  if (!awaits)
    return base::io_error(awaits.error().kind(), "backup {}: {}", backup, awaits.error());
  return awaits;
}

Result<bool> Copies::waits(const Path& waiter) {
  const auto state = state_.lock();
  if (state->waiting.find(waiter)) return true;
  if (const auto* failure = state->failed.find(waiter)) {
    auto error = std::unexpected(*failure);
    state->failed.erase(waiter);
    return error;
  }
  return false;
}

Result<bool> Copies::fetch(const Path& file, const Path& waiter) {
  // Noted first, since the download may be over before the call returns.
  state_.lock()->waiting.put(waiter, {});
  auto started = root_.start_hydrating(
      file, [this, waiter](const Result<void>& fetched) { arrived(waiter, fetched); });
  if (!started || !*started) state_.lock()->waiting.erase(waiter);
  return started;
}

/// The copy's record names the version that it was copied from, which is the data that it gets.
/// The service gives out only an entry's present content, so if the entry has changed since and
/// this machine keeps no copy of that version, the copy takes the present content instead, with
/// its size and time.
core::Result<void> Copies::take_version_at_hand(const Path& copy, const cloud::Item& item) {
  const auto& label = item.placeholder->label;
  const auto entry = TRY(entries_.get(label.identity));
  // Of a removed file, the fetch gives the version that it copied, or says why it cannot.
  if (!entry || entry->child.kind != core::tree::ChildKind::File) return {};
  const auto present = entry->child.content_id.value_or("");
  if (present == label.content_tag || on_demand_.cache->get(label.content_tag)) return {};

  kLog.warn("{}: the version that it copied is not at hand; it takes the present one", copy);
  TRY(root_.update(copy, {.metadata = populate::metadata(entry->child),
                          .label = cloud::Label{label.identity, present}}));
  return {};
}

void Copies::arrived(const Path& waiter, const Result<void>& fetched) {
  {
    const auto state = state_.lock();
    state->waiting.erase(waiter);
    if (!fetched) state->failed.put(waiter, fetched.error());
  }
  debouncer_.touch(waiter);
}

}  // namespace vantorell_desktop_fs_cfapi::watch
