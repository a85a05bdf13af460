/*
 * Stores held renames, moves and trashes in the table `held_ops`, at most one row for each `ino`.
 * A row has only what the entry's own row can no longer tell: the operation's details and the old
 * place and names. `kept` joins both halves into a `HeldOp` again. Because the key is `ino`, a
 * held row stays with its entry when the journal replaces a temporary entry id, and the functions
 * that take an entry id look up the `ino` in `entries` first.
 */
#include "core/store/held.h"

#include <tuple>
#include <utility>

namespace vantorell_desktop_core::held {
namespace {

using base::IoError;

/// The columns of `held_ops` after `seq`, in order.
struct Columns {
  std::uint64_t ino = 0;
  std::string op;
  std::string local_path_hint;
  std::optional<std::string> parent_id;
  std::optional<std::string> name;
  std::string key_parent;
  std::string key_name;
  std::string content_tag;
  std::string parent_before;
  std::string local_name_before;
  std::string remote_name_before;
  std::int64_t created_at = 0;
};

/// The held operation of `entry`, as it is now, from what was kept.
Result<HeldOp> held_op(Columns columns, db::EntryRow entry) {
  const auto kind = journal::decode_kind(columns.op);
  // Text that names no kind makes the whole of `kept` fail, so a held operation is never skipped
  // silently.
  if (!kind) return base::io_error(IoError::Kind::Other, "unknown held op {}", columns.op);

  // Members are initialised in the order written, so `entry` gives its id, drive and content id
  // before the last line moves it away. Only a trash gets a base content id, and it is the entry's
  // present one.
  HeldOp held{
      .op = {.kind = *kind,
             .entry_id = entry.entry_id,
             .local_path_hint = std::move(columns.local_path_hint),
             .parent_id = std::move(columns.parent_id),
             .drive = entry.drive,
             .name = std::move(columns.name),
             .base_content_id = *kind == journal::OpKind::Trash ? entry.content_id : std::nullopt,
             .created_at = columns.created_at},
      .key_parent = std::move(columns.key_parent),
      .key_name = std::move(columns.key_name),
      .content_tag = std::move(columns.content_tag),
      .before = std::move(entry)};
  // The entry's row shows the state after the operation, so these fields are set back. For a file
  // renamed from "a.txt" to "b.txt", the row says "b.txt" and `before` says "a.txt". Size, times
  // and content stay as the row has them now.
  held.before.parent_id = std::move(columns.parent_before);
  held.before.local_name = std::move(columns.local_name_before);
  held.before.remote_name = std::move(columns.remote_name_before);
  held.before.status = db::Status::Live;
  return held;
}

}  // namespace

// The entry id, drive and base content id of `held.op` are not written, since `held_op` takes them
// from the entry's row. On a conflict `seq` is left out of the update, and `kept` sorts by it.
Result<void> keep(db::Db& db, const HeldOp& held) {
  // A hold that is rearmed or given new content keeps its turn.
  constexpr std::string_view kSql = R"(
      INSERT INTO held_ops (ino, op, local_path_hint, parent_id, name, key_parent, key_name,
        content_tag, parent_before, local_name_before, remote_name_before, created_at)
      VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)
      ON CONFLICT (ino) DO UPDATE SET op = ?2, local_path_hint = ?3, parent_id = ?4, name = ?5,
        key_parent = ?6, key_name = ?7, content_tag = ?8, parent_before = ?9,
        local_name_before = ?10, remote_name_before = ?11, created_at = ?12)";
  const auto& [op, key_parent, key_name, content_tag, before] = held;
  return db.conn()->execute(kSql, before.ino, journal::encode_kind(op.kind), op.local_path_hint,
                            op.parent_id, op.name, key_parent, key_name, content_tag,
                            before.parent_id, before.local_name, before.remote_name, op.created_at);
}

Result<void> drop(db::Db& db, std::uint64_t ino) {
  return db.conn()->execute("DELETE FROM held_ops WHERE ino = ?1", ino);
}

Result<void> drop(db::Db& db, std::string_view entry_id,
                  std::initializer_list<journal::OpKind> kinds) {
  constexpr std::string_view kSql =
      "DELETE FROM held_ops WHERE op = ?2 AND ino IN (SELECT ino FROM entries WHERE entry_id = ?1)";
  const auto connection = db.conn();
  // With one row for each `ino`, a round for another kind than the one kept deletes nothing. An
  // empty list deletes nothing at all.
  for (const auto kind : kinds) {
    TRY(connection->execute(kSql, entry_id, journal::encode_kind(kind)));
  }
  return {};
}

Result<std::optional<Origin>> origin(db::Db& db, std::string_view entry_id) {
  // The two words must equal what `encode_kind` writes for a rename and a move. A held trash gives
  // no origin.
  constexpr std::string_view kSql =
      "SELECT parent_before, remote_name_before FROM held_ops WHERE op IN ('rename', 'move')"
      " AND ino IN (SELECT ino FROM entries WHERE entry_id = ?1)";
  auto found = TRY(db.conn()->query(kSql, entry_id).first<std::tuple<std::string, std::string>>());
  if (!found) return std::nullopt;
  auto& [parent_id, remote_name] = *found;
  return Origin{.parent_id = std::move(parent_id), .remote_name = std::move(remote_name)};
}

Result<std::vector<HeldOp>> kept(db::Db& db) {
  constexpr std::string_view kOrphans =
      "DELETE FROM held_ops WHERE ino NOT IN (SELECT ino FROM entries)";
  constexpr std::string_view kAll =
      "SELECT ino, op, local_path_hint, parent_id, name, key_parent, key_name, content_tag,"
      " parent_before, local_name_before, remote_name_before, created_at FROM held_ops"
      " ORDER BY seq";

  // The batch holds the clean-up, the read and the lookups together, so that they work on one
  // state of both tables.
  return db.batch([&]() -> Result<std::vector<HeldOp>> {
    const auto connection = db.conn();
    TRY(connection->execute(kOrphans));
    auto rows = TRY(connection->query(kAll).all(
        sqlite::into<Columns, &Columns::ino, &Columns::op, &Columns::local_path_hint,
                     &Columns::parent_id, &Columns::name, &Columns::key_parent, &Columns::key_name,
                     &Columns::content_tag, &Columns::parent_before, &Columns::local_name_before,
                     &Columns::remote_name_before, &Columns::created_at>));
    std::vector<HeldOp> all;
    for (auto& columns : rows) {
      if (auto entry = TRY(db.get_by_ino(columns.ino))) {
        all.push_back(TRY(held_op(std::move(columns), *std::move(entry))));
      }
    }
    return all;
  });
}

// Leaves out rows without an entry instead of deleting them, so it agrees with `kept` but writes
// nothing.
Result<std::uint64_t> count(db::Db& db) {
  constexpr std::string_view kSql =
      "SELECT COUNT(*) FROM held_ops WHERE ino IN (SELECT ino FROM entries)";
  return db.conn()->query(kSql).one<std::uint64_t>();
}

}  // namespace vantorell_desktop_core::held
