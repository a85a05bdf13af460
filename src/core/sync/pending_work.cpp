/*
 * Tells what local work on an entry or folder is still outstanding, by joining two sources: the
 * operations in the journal and the holds kept in memory. A query reads the journal first and then
 * adds what is still held, while dropping a change removes it from both. A newly seen remote entry
 * is compared with the creations and replacements in the journal, to find out whether it may be
 * our own or needs its name cleared. The holds have a lock of their own, which comes after the
 * database's when both are needed.
 */
#include "core/sync/pending_work.h"

#include <array>
#include <tuple>
#include <utility>

#include "core/store/held.h"
#include "core/store/journal.h"
#include "core/store/names.h"
#include "core/sync/entry_row.h"
#include "platform/file.h"

namespace vantorell_desktop_core::feed {
namespace {

using conflict::LocalChange;
using journal::OpKind;

// Kinds without a counterpart, such as a creation, give nothing, but add still counts their time.
std::optional<LocalChange> change_of(std::optional<OpKind> kind) {
  if (kind == OpKind::Replace) return LocalChange::Replace;
  if (kind == OpKind::Trash) return LocalChange::Trash;
  if (kind == OpKind::Rename || kind == OpKind::Move) return LocalChange::RenameOrMove;
  return std::nullopt;
}

std::optional<std::uint64_t> size_of(const Path& file) {
  const auto opened = platform::File::open(file);
  if (!opened) return std::nullopt;
  const auto size = opened->size();
  return size ? std::optional(*size) : std::nullopt;
}

// A rename made at 100, a replacement at 120 and a move at 150 leave two changes, rename-or-move
// and then replace, with oldest at 100 and moved_at at 150.
void add(Pending& pending, std::optional<LocalChange> change, std::int64_t made) {
  if (change && !pending.has(*change)) pending.changes.push_back(*change);
  pending.oldest = std::min(pending.oldest, made);
  if (change == LocalChange::RenameOrMove) pending.moved_at = std::max(pending.moved_at, made);
}

}  // namespace

void PendingWork::hold(std::string entry_id, LocalChange change, atomic::Hold hold,
                       std::int64_t made) {
  holds_.lock()->insert_or_assign(std::move(entry_id), Held{change, std::move(hold), made});
}

void PendingWork::forget_finished_holds() {
  // A hold that nobody has claimed is still waiting, and one that is claimed but shared is still
  // in transit. Both must stay, since add_held reports them.
  std::erase_if(*holds_.lock(), [](const auto& held) {
    return held.second.hold.claimed() && !held.second.hold.shared();
  });
}

Result<Pending> PendingWork::pending(std::string_view entry_id) {
  using Op = std::tuple<std::string, std::optional<std::string>, std::int64_t>;
  constexpr auto kOps =
      "SELECT op, base_content_id, created_at FROM pending_ops WHERE entry_id = ?1 ORDER BY seq";

  // Held throughout, so that no operation passes from a hold into the journal unseen.
  const auto connection = db_.conn();
  const auto ops = TRY(connection->query(kOps, entry_id).all<Op>());
  Pending pending;
  for (const auto& [op, base_content_id, created_at] : ops) {
    const auto change = change_of(journal::decode_kind(op));
    add(pending, change, created_at);
    // The rows come in the order of seq, so the earliest replacement that has a base sets it and
    // later ones leave it alone.
    if (change == LocalChange::Replace && !pending.base_content_id) {
      pending.base_content_id = base_content_id;
    }
  }
  // The journal has to be read before the holds, because add_held looks at the changes found so
  // far to decide whether moved_from applies.
  TRY(add_held(entry_id, pending));
  return pending;
}

Result<bool> PendingWork::moved_into(std::string_view folder_id) {
  constexpr auto kAny =
      "SELECT EXISTS(SELECT 1 FROM pending_ops"
      " WHERE parent_id = ?1 AND op IN ('move', 'create', 'mkdir', 'replace'))";
  return db_.conn()->query(kAny, folder_id).one<bool>();
}

Result<void> PendingWork::drop_local(std::string_view entry_id, LocalChange change) {
  if (change != LocalChange::Trash && change != LocalChange::RenameOrMove) return {};

  const auto keys = TRY(hold_keys(entry_id));
  for (const auto& key : keys) {
    // This lock lasts for one round of the loop. It is released before the database is used again
    // below, which keeps the order of locks.
    const auto holds = holds_.lock();
    if (const auto held = holds->find(key); held != holds->end() && held->second.change == change) {
      held->second.hold.claim();
      holds->erase(held);
    }
  }

  // Rows with a staged blob carry content, so neither statement touches them.
  constexpr auto kDropTrash =
      "DELETE FROM pending_ops WHERE entry_id = ?1 AND op = 'trash' AND staged_blob IS NULL";
  constexpr auto kDropMoves =
      "DELETE FROM pending_ops"
      " WHERE entry_id = ?1 AND op IN ('rename', 'move') AND staged_blob IS NULL";
  // The check at the top lets only two changes through, so anything but a deletion means renames
  // and moves here.
  const bool trash = change == LocalChange::Trash;
  // A crash before the hold ends must not bring the operation back.
  TRY(held::drop(db_, entry_id,
                 trash ? std::initializer_list{OpKind::Trash}
                       : std::initializer_list{OpKind::Rename, OpKind::Move}));
  return db_.conn()->execute(trash ? kDropTrash : kDropMoves, entry_id);
}

Result<bool> PendingWork::may_have_made(const db::EntryRow& newcomer) {
  using Op = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>,
                        std::optional<std::string>>;
  constexpr auto kSent =
      "SELECT op, name, sent_name, staged_blob FROM pending_ops"
      " WHERE parent_id = ?1 AND drive = ?2 AND sent = 1 AND failed = 0"
      " AND op IN ('create', 'mkdir', 'replace')";

  const auto sent =
      TRY(db_.conn()->query(kSent, newcomer.parent_id, encode_drive(newcomer.drive)).all<Op>());
  const auto& made = newcomer.remote_name;
  // One fitting operation is enough. A sent creation of a.txt with 12 staged bytes fits a newcomer
  // a.txt of 12 bytes, but not one of 15 bytes, nor a folder of that name.
  return std::ranges::any_of(sent, [&](const Op& op) {
    const auto& [kind, name, sent_name, staged] = op;
    const auto fits = [&](const std::optional<std::string>& ours) {
      if (!ours) return false;
      // A replacement makes a conflict copy at most.
      if (kind == "replace") return conflict::is_conflict_name(made, *ours, conflict::device());
      return made == *ours;
    };
    // The operation may have been renamed since it was sent.
    const bool named = fits(name) || fits(sent_name);
    if (kind == "mkdir") return named && newcomer.kind.is_folder();
    // Another device's file of another size is no upload of ours, and can be weighed at once.
    return named && !newcomer.kind.is_folder() && staged && size_of(*staged) == newcomer.size;
  });
}

Result<void> PendingWork::make_way_for(const db::EntryRow& newcomer) {
  constexpr auto kRival =
      "SELECT entry_id FROM pending_ops"
      " WHERE op = 'create' AND parent_id = ?1 AND drive = ?2 AND name = ?3 LIMIT 1";
  constexpr auto kRename = "UPDATE pending_ops SET name = ?2 WHERE entry_id = ?1 AND op = 'create'";

  const auto connection = db_.conn();
  // The connection is kept from this search to the end, through the renaming in the journal and in
  // the entry's row.
  const auto rival = TRY(
      connection
          ->query(kRival, newcomer.parent_id, encode_drive(newcomer.drive), newcomer.remote_name)
          .first<std::string>());
  if (!rival) return {};
  const auto name =
      conflict::conflict_name(newcomer.remote_name, conflict::device(), db_.clock().wall_time());
  // The waiting creation gets its new name even if the checks below then leave the entry's row as
  // it is.
  TRY(connection->execute(kRename, *rival, name));

  // A file that was renamed or deleted since is in nobody's way.
  auto row = TRY(db_.get(*rival));
  if (!row || !row->live() || !tree::same_place(*row, newcomer)) return {};
  // The name on disk is assigned separately from the remote name. One item goes in, so the front
  // of the result is its name.
  const std::array item{names::NamingItem{*rival, names::encode_name(name)}};
  row->remote_name = name;
  row->local_name = TRY(names::assign_sticky(db_, row->parent_id, row->drive, item)).front().name;
  TRY(db_.upsert(*row));
  return {};
}

Result<std::vector<std::string>> PendingWork::unresolved() {
  // The prefixes are spelled out, since SQLite needs to see them to use its index.
  constexpr auto kUnresolved =
      "SELECT entry_id FROM entries e WHERE content_id GLOB 'pending-*' AND status = 'live'"
      " AND entry_id NOT GLOB 'local:*'"
      " AND NOT EXISTS(SELECT 1 FROM pending_ops WHERE entry_id = e.entry_id)";
  // An operation of any kind in the journal keeps its entry out of this list, not just one that
  // carries content.
  return db_.conn()->query(kUnresolved).all<std::string>();
}

Result<std::vector<std::string>> PendingWork::hold_keys(std::string_view entry_id) {
  std::vector<std::string> keys;
  // With no holds at all, the database need not be asked for an alias. The lock ends with this
  // condition, before that lookup.
  if (holds_.lock()->empty()) return keys;
  keys.emplace_back(entry_id);
  // The hold may date from before the service named the entry.
  if (auto alias = TRY(db_.local_alias(entry_id))) keys.push_back(*std::move(alias));
  return keys;
}

Result<void> PendingWork::add_held(std::string_view entry_id, Pending& pending) {
  const auto keys = TRY(hold_keys(entry_id));
  // Taken only after hold_keys has read the database. The origin lookup below runs under this
  // lock, which keeps the order because pending already has the connection.
  const auto holds = holds_.lock();
  for (const auto& key : keys) {
    const auto found = holds->find(key);
    if (found == holds->end()) continue;
    const auto& [change, hold, made] = found->second;
    if (!hold.claimed()) {
      // This must come before add, which would put the change on the list and make the test fail.
      // An earlier rename or move in the journal also rules the origin out, since the service may
      // then not have the entry there.
      if (change == LocalChange::RenameOrMove && !pending.has(change)) {
        pending.moved_from = TRY(held::origin(db_, entry_id));
      }
      add(pending, change, made);
    } else if (hold.shared()) {
      pending.in_transit = true;
    }
  }
  return {};
}

}  // namespace vantorell_desktop_core::feed
