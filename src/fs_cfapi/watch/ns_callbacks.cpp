#include "fs_cfapi/watch/ns_callbacks.h"

#include "base/text.h"
#include "core/store/names.h"
#include "core/sync/feed.h"
#include "core/sync/launcher.h"
#include "fs_cfapi/ns/log.h"
#include "fs_cfapi/paths.h"

namespace vantorell_desktop_fs_cfapi::ns {
namespace {

using cloud::Status;
using core::db::EntryRow;
using core::journal::OpKind;
using core::journal::PendingOp;

Status pass(cloud::Ticket& ticket) {
  const auto passed = ticket.pass();
  if (passed) return Status::Success;
  kLog.warn("passing a CfAPI ticket: {}", passed.error());
  return Status::Unsuccessful;
}

std::string remote_name(const EntryRow& row, std::string local_name) {
  if (row.kind.is_launcher() && local_name.ends_with(core::launcher::kSuffix)) {
    local_name.resize(local_name.size() - core::launcher::kSuffix.size());
  }
  return local_name;
}

}  // namespace

Status Callbacks::delete_entry(const cloud::Request& request, cloud::Ticket& ticket,
                               cloud::DeleteInfo info) {
  if (info.is_undelete) {
    const auto status = pass(ticket);
    if (status == Status::Success) undeleted(request);
    return status;
  }

  const bool is_mine = mine(request);
  if (is_mine && is_protected(request)) return Status::AccessDenied;
  const auto status = pass(ticket);
  if (status != Status::Success) return status;
  if (is_mine) removed(request);
  populate_.forget(request.path);
  return status;
}

Status Callbacks::rename(const cloud::Request& request, cloud::Ticket& ticket,
                         const cloud::RenameInfo& info) {
  if (!info.source_in_scope) return pass(ticket);
  if (!info.target_in_scope) return delete_entry(request, ticket, {});
  if (!mine(request)) return pass(ticket);
  if (is_protected(request)) return Status::AccessDenied;
  // Told that a move is not supported, a program copies and deletes instead.
  return can_hold(info.target.parent_path(), request) ? pass(ticket) : Status::NotSupported;
}

void Callbacks::renamed(const cloud::Request& request, const Path& source) {
  populate_.moved(source, request.path);
  if (mine(request)) record_rename(request, source);
}

void Callbacks::renamed_while_unmounted(const cloud::Request& request, const Path& source,
                                        base::SystemTime touched) {
  if (!mine(request) || is_protected(request) || !can_hold(request.path.parent_path(), request)) {
    return;
  }
  record_rename(request, source, touched);
}

void Callbacks::record_rename(const cloud::Request& request, const Path& source,
                              std::optional<base::SystemTime> made) {
  if (!base::is_utf8(request.path.filename().native())) {
    kLog.warn("rename of {}: not a UTF-8 name", source);
  } else if (const auto recorded = moved(request, source, made); !recorded) {
    kLog.warn("rename of {}: {}", source, recorded.error());
  }
}

/// Whether the placeholder stands for a live entry. It need not have followed that entry yet.
bool Callbacks::mine(const cloud::Request& request) {
  const auto& identity = request.label.identity;
  return populate_.owns(identity, request.path) &&
         entries_.get(identity).value_or(std::nullopt).has_value();
}

bool Callbacks::is_protected(const cloud::Request& request) const {
  return access_ == Access::ReadOnly || core::ids::is_room(request.label.identity);
}

/// False for a folder that is not synced, or lies on another drive than the placeholder.
bool Callbacks::can_hold(const Path& folder, const cloud::Request& request) {
  const auto row = entries_.row(request.label.identity);
  const auto node = classifier_.node_for_dir(folder);
  if (!row || !*row || !node) return true;
  return *node && entries_.drive_of(**node) == (*row)->drive;
}

void Callbacks::undeleted(const cloud::Request& request) {
  const auto recorded = with_row(request, [&](EntryRow row) -> core::Result<void> {
    if (row.live()) return {};
    if (!holds_.take_trash(row)) {
      kLog.warn("{}: undeleted after its delete was journaled; it stays trashed", request.path);
      return {};
    }
    populate_.track(request.label.identity, request.path);
    row.status = core::db::Status::Live;
    TRY(on_demand_.db->upsert(row));
    return {};
  });
  if (!recorded) kLog.warn("row for {}: {}", request.path.filename(), recorded.error());
}

void Callbacks::removed(const cloud::Request& request) {
  settler_.forget(request.label.identity);
  const auto recorded = with_row(request, [&](const EntryRow& row) -> core::Result<void> {
    if (row.kind.is_folder()) holds_.fire_inside(row.entry_id);
    // What the file held tells the service's later edits from what the delete was made of.
    PendingOp op{.kind = OpKind::Trash,
                 .entry_id = row.entry_id,
                 .local_path_hint = row.local_name,
                 .base_content_id = row.content_id};
    hold_or_journal(std::move(op), row, request, request.path);
    if (const auto marked = on_demand_.db->mark_removed(row.entry_id); !marked) {
      kLog.warn("row for {}: {}", row.local_name, marked.error());
    }
    return {};
  });
  if (!recorded) kLog.warn("journaling Trash of {}: {}", request.path.filename(), recorded.error());
}

core::Result<void> Callbacks::moved(const cloud::Request& request, const Path& source,
                                    std::optional<base::SystemTime> made) {
  const auto name = request.path.filename().native();
  const auto node = TRY(classifier_.node_for_dir(request.path.parent_path()));
  if (!node) return {};

  return with_row(request, [&](EntryRow row) -> core::Result<void> {
    if (TRY(saves_over(row, request, paths::key(*node, name)))) return {};
    const auto parent = TRY(entries_.resolve(*node));
    PendingOp op{.entry_id = row.entry_id, .local_path_hint = name, .drive = row.drive};
    if (name != row.local_name) op.name = remote_name(row, name);
    if (parent != row.parent_id) op.parent_id = parent;
    if (!op.name && !op.parent_id) return {};
    op.kind = op.parent_id ? OpKind::Move : OpKind::Rename;
    if (made) op.created_at = base::since_epoch<std::chrono::seconds>(*made);
    hold_or_journal(op, row, request, source);

    row.parent_id = parent;
    row.local_name = name;
    row.remote_name = op.name.value_or(row.remote_name);
    // An entry may have got the name whose placeholder has not come yet.
    TRY(core::names::make_room_for(*on_demand_.db, row));
    if (const auto written = on_demand_.db->upsert(row); !written) {
      kLog.warn("row for {}: {}; the feed restores it after sync", name, written.error());
    }
    // The placeholder is where the program put it, and the row with it.
    return entries_.followed(row.entry_id);
  });
}

/// A fresh file that a program renames into the place that another file's held delete or rename
/// left is the new content of that file, as a new file written there would be. It goes on as a
/// plain file, for the classifier to make it that entry's next version, and its own entry goes.
core::Result<bool> Callbacks::saves_over(const EntryRow& row, const cloud::Request& request,
                                         const paths::Key& place) {
  const auto* saved = holds_.left(place);
  if (!saved || saved->ino == row.ino || !row.kind.is_file() || !recorder_.is_fresh(row)) {
    return false;
  }
  // One whose data was dropped is taken for a rename, for its data would have to come first.
  if (const auto released = populate_.release(request.path); !released) {
    kLog.info("{}: {}; renamed rather than saved over {}", request.path, released.error(),
              saved->local_name);
    return false;
  }
  settler_.forget(request.label.identity);
  // A rename of its own that is still held goes ahead of its end.
  holds_.fire_for(row);
  if (!TRY(withdrawn(row))) {
    holds_.journal({.kind = OpKind::Trash,
                    .entry_id = row.entry_id,
                    .local_path_hint = row.local_name,
                    .base_content_id = row.content_id});
  }
  TRY(on_demand_.db->mark_removed(row.entry_id));
  return true;
}

/// Whether the entry's creation could be taken back, since the service has yet to hear of it. The
/// worker takes an operation to send while it holds the database, as the caller does.
core::Result<bool> Callbacks::withdrawn(const EntryRow& row) {
  if (!core::ids::is_local(row.entry_id)) return false;
  if (on_demand_.feed->ledger().standing(row.entry_id) == core::feed::Standing::InFlight) {
    return false;
  }
  return on_demand_.journal->withdraw(row.entry_id);
}

/// Only a file can be saved by replacing it. A folder's rename that a program made while nothing
/// was mounted is held all the same, so that the feed weighs the service's changes since against it
/// before it is sent, as it does a file's.
void Callbacks::hold_or_journal(PendingOp op, const EntryRow& row, const cloud::Request& request,
                                const Path& source) {
  if (!row.kind.is_file() && op.created_at == 0) {
    // What is still held of it goes first.
    holds_.fire_for(row);
    return holds_.journal(op);
  }
  const auto parent = classifier_.node_of(source.parent_path()).value_or(row.parent_id);
  holds_.hold({.key = paths::key(parent, source.filename().native()),
               .entry = row,
               .content_tag = request.label.content_tag,
               .op = std::move(op)});
}

/// Runs `record` on the placeholder's row as one step, for the feed and the sync worker write to
/// the store without the namespace lock.
core::Result<void> Callbacks::with_row(const cloud::Request& request, const Record& record) {
  const auto recorded = on_demand_.db->batch([&]() -> core::Result<void> {
    auto row = TRY(entries_.row(request.label.identity));
    return row ? record(*std::move(row)) : core::Result<void>();
  });
  on_demand_.feed->trigger();
  return recorded;
}

}  // namespace vantorell_desktop_fs_cfapi::ns
