/*
 * Decides whether a delete or rename in the mount folder may go ahead, and records those of live
 * entries as journal operations and row edits. `delete_entry` and `rename` answer before the
 * change happens; `renamed` hears of it afterwards and does the recording. Files take a detour
 * through the holds, since a program may save a file by replacing it, while other kinds are
 * journaled at once. A placeholder may still carry a "local:" id, so ids are resolved where they
 * are compared or written.
 */
#include "fs_cfapi/ns/callbacks.h"

#include "base/text.h"
#include "core/sync/launcher.h"
#include "fs_cfapi/ns/log.h"
#include "fs_cfapi/paths.h"

namespace vantorell_desktop_fs_cfapi::ns {
namespace {

using cloud::Status;
using core::db::EntryRow;
using core::journal::OpKind;
using core::journal::PendingOp;

// Callers record nothing unless this succeeds, so a change that was not let through leaves no
// trace in the journal.
Status pass(cloud::Ticket& ticket) {
  const auto passed = ticket.pass();
  if (passed) return Status::Success;
  kLog.warn("passing a CfAPI ticket: {}", passed.error());
  return Status::Unsuccessful;
}

// A launcher's suffix exists only on disk: "Plan" plus the suffix becomes "Plan", and a launcher
// renamed without it keeps its name whole. A file's name is unchanged even if it ends in the
// suffix.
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

  // Settled before the ticket is passed, since a refusal is impossible afterwards. A placeholder
  // that is not `mine` may go even from a read-only mount, and only its path is forgotten.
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
  // What comes in from outside has no entry to check here. A move out of the folder is treated as
  // a delete, with the same protection.
  if (!info.source_in_scope) return pass(ticket);
  if (!info.target_in_scope) return delete_entry(request, ticket, {});
  if (!mine(request)) return pass(ticket);
  if (is_protected(request)) return Status::AccessDenied;
  // Told that a move is not supported, a program copies and deletes instead.
  return can_hold(info.target.parent_path(), request) ? pass(ticket) : Status::NotSupported;
}

void Callbacks::renamed(const cloud::Request& request, const Path& source) {
  // Has to come before `mine`, which looks the placeholder up under `request.path`, by now the new
  // place.
  populate_.moved(source, request.path);
  if (!mine(request)) return;
  if (const auto recorded = moved(request, source); !recorded) {
    kLog.warn("rename of {}: {}", source, recorded.error());
  }
}

/// Whether the placeholder stands for a live entry. It need not have followed that entry yet.
bool Callbacks::mine(const cloud::Request& request) {
  const auto& identity = request.label.identity;
  return populate_.owns(identity, request.path) &&
         entries_.get(identity).value_or(std::nullopt).has_value();
}

// Both callers ask this only about placeholders that are `mine`.
bool Callbacks::is_protected(const cloud::Request& request) const {
  return access_ == Access::ReadOnly || core::ids::is_room(request.label.identity);
}

/// False for a folder that is not synced, or lies on another drive than the placeholder.
bool Callbacks::can_hold(const Path& folder, const cloud::Request& request) {
  const auto row = entries_.row(request.label.identity);
  const auto node = classifier_.node_for_dir(folder);
  // A lookup that fails or finds no row does not block the move; only a definite answer does.
  if (!row || !*row || !node) return true;
  return *node && entries_.drive_of(**node) == (*row)->drive;
}

void Callbacks::undeleted(const cloud::Request& request) {
  const auto& identity = request.label.identity;
  const auto row = entries_.row(identity).value_or(std::nullopt);
  if (!row || row->live()) return;
  // Works only while the delete is still held. `hold_or_journal` holds just the deletes of files,
  // so a folder's is journaled by now.
  const auto trash = holds_.take_trash(*row);
  if (!trash) {
    kLog.warn("{}: undeleted after its delete was journaled; it stays trashed", request.path);
    return;
  }
  // `delete_entry` forgot this path, and without it `mine` would not recognise the placeholder
  // again.
  populate_.track(identity, request.path);
  const auto revived = edit_row(identity, [](EntryRow& current) -> core::Result<void> {
    current.status = core::db::Status::Live;
    return {};
  });
  if (!revived) kLog.warn("row for {}: {}", row->local_name, revived.error());
}

void Callbacks::removed(const cloud::Request& request) {
  const auto& identity = request.label.identity;
  const auto row = entries_.row(identity).value_or(std::nullopt);
  if (!row) return;

  settler_.forget(identity);
  // Comes before the folder's own trash, so that operations held for its contents do not end up
  // behind it.
  if (row->kind.is_folder()) holds_.fire_inside(row->entry_id);
  hold_or_journal(
      {.kind = OpKind::Trash, .entry_id = row->entry_id, .local_path_hint = row->local_name}, *row,
      request, request.path);

  const auto marked = on_demand_.db->batch([&]() -> core::Result<bool> {
    // Resolved inside the batch, because an acknowledgement may have replaced a "local:" id since
    // the callback began.
    return on_demand_.db->mark_removed(TRY(entries_.resolve(identity)));
  });
  if (!marked) kLog.warn("row for {}: {}", row->local_name, marked.error());
  on_demand_.feed->trigger();
}

core::Result<void> Callbacks::moved(const cloud::Request& request, const Path& source) {
  const auto name = request.path.filename().native();
  if (!base::is_utf8(name)) {
    return base::io_error(base::IoError::Kind::InvalidData, "not a UTF-8 name");
  }
  const auto parent = TRY(classifier_.node_for_dir(request.path.parent_path()));
  const auto row = TRY(entries_.row(request.label.identity));
  if (!parent || !row) return {};

  PendingOp op{.entry_id = row->entry_id, .local_path_hint = name, .drive = row->drive};
  if (name != row->local_name) op.name = remote_name(*row, name);
  // Both sides are resolved, as one may hold the "local:" id and the other the service's id of the
  // same folder, which would look like a move.
  if (TRY(entries_.resolve(*parent)) != TRY(entries_.resolve(row->parent_id)))
    op.parent_id = parent;
  // The row already has this name and parent, so there is nothing to tell the service.
  if (!op.name && !op.parent_id) return {};
  // From "a.txt" to "b.txt" in one folder is a Rename with only `name` set. Into another folder it
  // is a Move, which carries `name` too if that changed.
  op.kind = op.parent_id ? OpKind::Move : OpKind::Rename;
  // Passes a copy, because the edit below still reads `op.name`.
  hold_or_journal(op, *row, request, source);

  const auto written = edit_row(row->entry_id, [&](EntryRow& current) -> core::Result<void> {
    current.parent_id = TRY(entries_.resolve(*parent));
    current.local_name = name;
    current.remote_name = op.name.value_or(current.remote_name);
    return {};
  });
  if (!written) kLog.warn("row for {}: {}; the feed restores it after sync", name, written.error());
  on_demand_.feed->trigger();
  return {};
}

/// Only a file can be saved by replacing it.
void Callbacks::hold_or_journal(PendingOp op, const EntryRow& row, const cloud::Request& request,
                                const Path& source) {
  if (!row.kind.is_file()) return holds_.journal(op);
  // The key is the place that the file left, as that is where a program puts the replacement:
  // "report.txt" moved aside to "report.bak" is held under "report.txt".
  const auto parent = classifier_.node_of(source.parent_path()).value_or(row.parent_id);
  holds_.hold({.key = paths::key(parent, source.filename().native()),
               .entry = row,
               .content_tag = request.label.content_tag,
               .op = std::move(op)});
}

/// Changes a row as it is now: the feed and the journal write without the namespace lock.
core::Result<void> Callbacks::edit_row(const std::string& identity,
                                       const std::function<core::Result<void>(EntryRow&)>& edit) {
  // Reading and writing share one batch, so the edit starts from the current row. A missing row
  // counts as success, and a failed edit returns before anything is written.
  return on_demand_.db->batch([&]() -> core::Result<void> {
    auto row = TRY(entries_.row(identity));
    if (!row) return {};
    TRY(edit(*row));
    TRY(on_demand_.db->upsert(*row));
    return {};
  });
}

}  // namespace vantorell_desktop_fs_cfapi::ns
