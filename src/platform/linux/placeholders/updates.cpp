/*
 * Decides what a provider's update makes of a stored entry, without touching the disk. `updated`
 * works on a copy: `check` may refuse with a reason, and only after it passes are data, metadata,
 * label and sync mark changed. Storing the result is left to the caller.
 */
#include "platform/linux/placeholders/updates.h"

namespace platform::placeholders {
namespace {

using base::IoError;
using base::Result;
using cloud_files::Metadata;
using cloud_files::Update;

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

std::unexpected<IoError> busy(std::string_view why) {
  return base::io_error(IoError::Kind::Busy, "{}", why);
}

/// Data of another size cannot be what the placeholder stands for.
bool drops_data(const Entry& entry, const Update& update) {
  return entry.is_file() && (update.dehydrate || (entry.has_data && update.metadata &&
                                                  update.metadata->size != entry.size));
}

Result<void> check(const Entry& entry, const Update& update, const Circumstances& now) {
  const bool drops = drops_data(entry, update);
  // Unsent edits would go with the data, so dropping it needs the sync mark even if the update did
  // not ask for that check.
  if ((update.verify_in_sync || drops) && !entry.in_sync()) return busy("it is not in sync");
  if (!entry.is_file()) return {};

  // A pin stops a bare dehydration, but not one that comes with new metadata.
  if (drops && !update.metadata && now.pinned) {
    return base::io_error(IoError::Kind::PermissionDenied, "it is pinned");
  }
  if ((drops || update.metadata) && now.open) return busy("it is open");
  if (!update.mark_in_sync) return {};
  if (now.open_for_writing) return busy("it is open for writing");
  if (*update.mark_in_sync != now.revision) return busy("it has been written to");
  return {};
}

void apply(const Metadata& metadata, Entry& entry) {
  entry.modified = timespec_of(metadata.time);
  if (!entry.is_file()) return;
  entry.size = metadata.size;
  // Permissions move only when the flag flips, so other updates leave them alone. 0664 becomes
  // 0444, and 0644 when made writable again.
  if (std::exchange(entry.placeholder->read_only, metadata.read_only) != metadata.read_only) {
    entry.permissions =
        metadata.read_only ? entry.permissions & ~kWriteBits : entry.permissions | S_IWUSR;
  }
}

}  // namespace

base::SystemTime time_of(timespec time) {
  using namespace std::chrono;
  // The spare second leaves room for the nanoseconds added after clamping.
  constexpr auto kLatest = floor<seconds>(base::Ticks::max()) - 1s;
  return base::SystemTime(std::clamp(seconds(time.tv_sec), -kLatest, kLatest) +
                          floor<base::Ticks>(nanoseconds(time.tv_nsec)));
}

timespec timespec_of(base::SystemTime time) {
  using namespace std::chrono;
  // Rounding down keeps the nanoseconds from going negative before 1970: -0.25 s gives -1 s and
  // 750,000,000 ns.
  const auto whole = floor<seconds>(time);
  return {whole.time_since_epoch().count(), nanoseconds(time - whole).count()};
}

Result<Entry> updated(Entry entry, const Update& update, const Circumstances& now) {
  TRY(check(entry, update, now));
  // Must come before `apply`, which overwrites the size that `drops_data` compares.
  if (drops_data(entry, update)) entry.has_data = false;
  if (update.metadata) apply(*update.metadata, entry);
  if (update.label) entry.placeholder->label = *update.label;
  if (update.mark_in_sync) entry.placeholder->in_sync = true;
  if (update.mark_out_of_sync) entry.placeholder->in_sync = false;
  return entry;
}

Result<void> check_removable(const Entry& entry, const Circumstances& now) {
  if (!entry.in_sync()) return busy("it is not in sync");
  if (now.open_for_writing) return busy("it is open for writing");
  return {};
}

Entry new_placeholder(const Metadata& metadata, const cloud_files::Label& label, mode_t umask) {
  const bool folder = metadata.kind == cloud_files::ItemKind::Folder;
  // With a umask of 022 a file gets 0644 and a folder 0755. A folder has nothing to download, so
  // it counts as having its data.
  Entry entry{.type = static_cast<mode_t>(folder ? S_IFDIR : S_IFREG),
              .permissions = (folder ? ACCESSPERMS : DEFFILEMODE) & ~umask,
              .has_data = folder,
              .placeholder = Placeholder{.label = label, .in_sync = true}};
  apply(metadata, entry);
  entry.accessed = entry.changed = entry.modified;
  return entry;
}

}  // namespace platform::placeholders
