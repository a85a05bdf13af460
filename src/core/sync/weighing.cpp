#include "core/sync/weighing.h"

namespace vantorell_desktop_core::feed {
namespace {

using conflict::Action;
using conflict::LocalChange;
using conflict::RemoteChange;
using db::EntryRow;
using tree::kAwaitingEcho;
using tree::kNoStamp;

bool is_newer(const EntryRow& remote, const EntryRow& stored, const Pending& pending) {
  if (remote.updated_at == kNoStamp || stored.updated_at == kAwaitingEcho) return true;
  return remote.updated_at > (stored.updated_at > 0 ? stored.updated_at : pending.oldest);
}

bool has_other_content(const EntryRow& remote, const EntryRow& stored, const Pending& pending) {
  const auto& known = pending.base_content_id ? pending.base_content_id : stored.content_id;
  // Our own upload, whose id we never learned.
  if (stored.updated_at == kAwaitingEcho && known && ids::is_pending(*known)) return false;
  return remote.content_id != known;
}

bool has_moved(const EntryRow& remote, const EntryRow& stored, const Pending& pending) {
  if (tree::same_place(remote, stored)) return false;
  if (!pending.has(LocalChange::RenameOrMove)) return true;
  // Where both sides have moved it, the later move prevails. Within one second, a record may as
  // well show where the entry was before ours, so ours does. A listing tells nothing of when.
  if (remote.updated_at != kNoStamp && remote.updated_at <= pending.moved_at) return false;
  // The row is ahead of the service, so the places differ even if nobody else moved the entry.
  // Where a held move took it from tells whether somebody did, also in a listing.
  if (const auto& from = pending.moved_from) {
    return remote.parent_id != from->parent_id || remote.remote_name != from->remote_name;
  }
  // Else it takes a new stamp to show that, and one that is not due to our own work.
  return remote.updated_at != kNoStamp && stored.updated_at != kAwaitingEcho;
}

/// Whether the service gives a time other than the one that it gave before, if the row knows that.
/// It times our own upload by when it arrived, not by when the file was written, and never hears of
/// a time that a program sets here; a program that compares times would take either for a change.
bool has_new_time(const EntryRow& remote, const EntryRow& stored) {
  if (stored.updated_at == kAwaitingEcho) return false;
  return remote.remote_mtime && stored.remote_mtime &&
         !db::same_time(*remote.remote_mtime, *stored.remote_mtime);
}

}  // namespace

bool is_news(const EntryRow& remote, const EntryRow& stored) {
  if (!stored.live() || remote.updated_at == kNoStamp) return true;
  if (remote.updated_at != stored.updated_at) return remote.updated_at > stored.updated_at;
  // Stamps are whole seconds, and much can happen in one.
  return remote.content_id != stored.content_id || !tree::same_place(remote, stored);
}

std::optional<RemoteChange> remote_change(const EntryRow& remote, const EntryRow& stored,
                                          const Pending& pending) {
  if (!is_newer(remote, stored, pending)) return std::nullopt;
  if (has_other_content(remote, stored, pending)) return RemoteChange::Changed;
  if (has_moved(remote, stored, pending)) return RemoteChange::Moved;
  return std::nullopt;
}

Ruling rule(std::span<const LocalChange> changes, RemoteChange remote) {
  Ruling ruling{.apply_remote = changes.empty()};
  for (const auto change : changes) {
    for (const auto action : conflict::decide(change, remote)) {
      if (action == Action::DropLocal) ruling.dropped.push_back(change);
      if (action == Action::ApplyRemote) ruling.apply_remote = true;
      if (action == Action::RestoreRemote) ruling.restore_remote = true;
      if (action == Action::RestoreFolder) ruling.restore_folder = true;
    }
  }
  return ruling;
}

void keep_local_state(tree::RemoteRow& remote, const EntryRow& stored, const Pending& pending) {
  auto& row = remote.row;
  if (!has_other_content(row, stored, pending) && !has_new_time(row, stored)) {
    row.mtime = stored.mtime;
  }
  if (pending.has(LocalChange::Replace)) {
    row.content_id = stored.content_id;
    row.size = stored.size;
    row.mtime = stored.mtime;
  }
  if (pending.has(LocalChange::RenameOrMove)) {
    row.parent_id = stored.parent_id;
    row.drive = stored.drive;
    row.remote_name = stored.remote_name;
    remote.wanted = stored.local_name;
    // The feed will bring this record again, with a stamp that must not pass for a move.
    if (row.updated_at == kNoStamp) row.updated_at = kAwaitingEcho;
  }
  if (pending.has(LocalChange::Trash)) row.status = stored.status;
}

}  // namespace vantorell_desktop_core::feed
