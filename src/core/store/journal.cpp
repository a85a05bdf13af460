/*
 * Queues local changes in `pending_ops` until the service accepts them. Content is first copied to
 * a staged file, then `record` inserts the row and renames the copy to the row's number. A sender
 * takes an operation from `next_ready`, notes the attempt with `sending`, and ends it with an
 * acknowledgement, `retry_later` or `fail`. Until the service names an entry or content, rows
 * carry a temporary id made from the number; the acknowledgement leaves the pair in `id_alias`,
 * where `resolve_in` finds it for those who still hold the old id. Deletions of staged files are
 * tied to the commit or rollback of the batch.
 */
#include "core/store/journal.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "base/text.h"
#include "core/store/partial.h"
#include "core/store/readiness.h"
#include "platform/file.h"
#include "platform/process.h"

namespace vantorell_desktop_core::journal {
namespace {

using base::IoError;
using sqlite::Connection;

// `stored` is what the rows contain, and SQL here and in the held operations spells some of these
// words out, so changing one means changing the queries and the existing rows too.
struct KindNames {
  std::string_view shown;
  std::string_view stored;
};

/// In the order of `OpKind`.
constexpr auto kKinds = std::to_array<KindNames>({
    {"Create", "create"},
    {"Replace", "replace"},
    {"Mkdir", "mkdir"},
    {"Rename", "rename"},
    {"Move", "move"},
    {"Trash", "trash"},
});

Result<std::optional<std::string>> resolve_if_given(Connection& connection,
                                                    const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  return TRY(resolve_in(connection, *id));
}

// The caller may still hold a temporary id that was acknowledged meanwhile. If operation 7 became
// "abc", an operation on "local:7" is stored under "abc"; if 7 is still queued, the id stays and
// `rebind_entry` replaces it later. A nonzero `created_at` is kept, so a change recorded late
// keeps its own time.
Result<Seq> insert(Connection& connection, const PendingOp& op, base::SystemTime now) {
  constexpr std::string_view kSql = R"(
      INSERT INTO pending_ops (op, entry_id, local_path_hint, parent_id, drive, name,
        base_content_id, created_at)
      VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) RETURNING seq)";
  const auto entry_id = TRY(resolve_in(connection, op.entry_id));
  const auto parent_id = TRY(resolve_if_given(connection, op.parent_id));
  auto base_content_id = TRY(resolve_if_given(connection, op.base_content_id));
  // The service cannot compare with a provisional id, and the temporary one tells the feed that
  // the entry holds our own content.
  if (base_content_id && ids::is_provisional(*base_content_id)) {
    base_content_id = op.base_content_id;
  }
  return connection
      .query(kSql, encode_kind(op.kind), entry_id, op.local_path_hint, parent_id,
             encode_drive(op.drive), op.name, base_content_id,
             op.created_at != 0 ? op.created_at : base::since_epoch<std::chrono::seconds>(now))
      .one<Seq>();
}

/// Runs statements that put `real` (?2) in place of `temporary` (?1), and remembers the pair.
Result<void> rebind(Connection& connection, std::string_view temporary, std::string_view real,
                    std::initializer_list<std::string_view> statements) {
  // The statements run in the order given, each with the same two parameters. An empty list writes
  // only the alias, which leaves the rows on the temporary id.
  for (const auto sql : statements) TRY(connection.execute(sql, temporary, real));
  return connection.execute("INSERT OR REPLACE INTO id_alias (local_id, real_id) VALUES (?1, ?2)",
                            temporary, real);
}

Result<void> rebind_entry(Connection& connection, Seq seq, std::string_view entry_id) {
  // The feed may have brought the entry already. That row gives way, but only to a local one.
  constexpr std::string_view kDropTwin = R"(
      DELETE FROM entries
      WHERE entry_id = ?2 AND EXISTS (SELECT 1 FROM entries WHERE entry_id = ?1))";
  // The twin has to go first: after the first update no row has the temporary id, so its condition
  // would no longer hold. The other updates carry the new id to children and to queued operations,
  // so that one waiting inside the folder "local:4" gets the folder's real id as its parent.
  return rebind(connection, local_id(seq), entry_id,
                {kDropTwin, "UPDATE entries SET entry_id = ?2 WHERE entry_id = ?1",
                 "UPDATE entries SET parent_id = ?2 WHERE parent_id = ?1",
                 "UPDATE placed SET parent_id = ?2 WHERE parent_id = ?1",
                 "UPDATE pending_ops SET entry_id = ?2 WHERE entry_id = ?1",
                 "UPDATE pending_ops SET parent_id = ?2 WHERE parent_id = ?1"});
}

// An operation recorded while earlier content was still queued has an id such as "pending-7" as
// its base. It gets the service's id here.
constexpr std::string_view kLaterOps =
    "UPDATE pending_ops SET base_content_id = ?2 WHERE base_content_id = ?1";

// `hydrated` is worked out afresh because the staged file is deleted after the acknowledgement.
// From then on only content that the cache lists under the service's id counts.
Result<void> rebind_content(Connection& connection, Seq seq, std::string_view content_id) {
  constexpr std::string_view kEntries = R"(
      UPDATE entries
      SET content_id = ?2, hydrated = EXISTS (SELECT 1 FROM cache_lru WHERE content_id = ?2)
      WHERE content_id = ?1)";
  return rebind(connection, pending_cid(seq), content_id, {kEntries, kLaterOps});
}

// Without a number the comparison is with NULL, which matches no row, so `next_ready` can pass on
// an empty result as it is.
Result<std::optional<PendingOp>> find(Connection& connection, std::optional<Seq> seq) {
  return connection.query("SELECT * FROM pending_ops WHERE seq = ?1", seq).first(op_row);
}

/// An action that deletes the file if it can.
db::Db::Action removing(Path path) {
  // The path is captured by value, since the action runs after the caller's own copy may be gone.
  return [path = std::move(path)] { std::ignore = platform::remove_file(path); };
}

}  // namespace

std::string_view name_of(OpKind kind) { return kKinds[std::to_underlying(kind)].shown; }

std::string_view encode_kind(OpKind kind) { return kKinds[std::to_underlying(kind)].stored; }

std::optional<OpKind> decode_kind(std::string_view stored) {
  const auto* found = std::ranges::find(kKinds, stored, &KindNames::stored);
  if (found == kKinds.end()) return std::nullopt;
  // The position in the table is the value of the kind: "trash" is found at 5, which is
  // `OpKind::Trash`.
  return static_cast<OpKind>(found - kKinds.begin());
}

std::string local_id(Seq seq) { return fmt::format("{}{}", ids::kLocalPrefix, seq); }

std::string pending_cid(Seq seq) { return fmt::format("{}{}", ids::kPendingPrefix, seq); }

Result<PendingOp> op_row(const sqlite::Row& columns) {
  PendingOp op;
  std::string stored_kind;
  std::string drive;
  std::optional<std::string> staged_blob;
  // The arguments stand in the order of the table's columns, as "SELECT *" gives them. A new or
  // moved column has to be matched here.
  TRY(columns.read(op.seq, stored_kind, op.entry_id, op.local_path_hint, op.parent_id, drive,
                   op.name, staged_blob, op.base_content_id, op.created_at, op.attempts,
                   op.last_error, op.failed, op.sent, op.sent_name));
  const auto kind = decode_kind(stored_kind);
  if (!kind) return base::io_error(IoError::Kind::Other, "unknown journal op {}", stored_kind);
  op.kind = *kind;
  op.drive = decode_drive(std::move(drive));
  op.staged_blob = std::move(staged_blob);
  return op;
}

// Ids that are not temporary skip the query, and a temporary one without an alias comes back
// unchanged. One step is enough, because `take_final_id` rewrites the existing aliases instead of
// adding a second link.
Result<std::string> resolve_in(Connection& connection, std::string_view id) {
  constexpr std::string_view kSql = "SELECT real_id FROM id_alias WHERE local_id = ?1";
  if (!ids::is_local(id) && !ids::is_pending(id)) return std::string(id);
  return TRY(connection.query(kSql, id).first<std::string>()).value_or(std::string(id));
}

Result<void> take_final_id(Connection& connection, std::string_view provisional_id,
                           std::string_view final_id) {
  // The rows keep their data, whether they name the content by the provisional id or by a
  // temporary one that stands for it.
  constexpr auto kStatements = std::to_array<std::string_view>({
      R"(UPDATE entries SET content_id = ?2
         WHERE content_id = ?1 OR content_id IN (SELECT local_id FROM id_alias WHERE real_id = ?1))",
      R"(UPDATE pending_ops SET base_content_id = ?2
         WHERE base_content_id = ?1
           OR base_content_id IN (SELECT local_id FROM id_alias WHERE real_id = ?1))",
      "UPDATE id_alias SET real_id = ?2 WHERE real_id = ?1",
  });
  // The aliases must change last, since the first two statements find the temporary ids through
  // them. If "pending-7" stands for "@x" and the final id is "x", rows with either id get "x", and
  // then the alias points to "x" too.
  for (const auto sql : kStatements) TRY(connection.execute(sql, provisional_id, final_id));
  return {};
}

// An empty path means that the copy was moved into another object or that `attach` has handed the
// file to the journal.
StagedContent::~StagedContent() {
  if (!path_.empty()) std::ignore = platform::remove_file(path_);
}

Result<std::shared_ptr<Journal>> Journal::make(std::shared_ptr<db::Db> db, Path staged) {
  TRY(prepare_folder_of_copies(staged));
  TRY(track_readiness(*db->conn()));
  // The constructor is private, so `std::make_shared` could not call it.
  return std::shared_ptr<Journal>(new Journal(std::move(db), std::move(staged)));
}

Result<Seq> Journal::enqueue(const PendingOp& op, const std::optional<Path>& content) {
  if (!content) return record(op);
  return record(op, TRY(stage(*content)));
}

Result<StagedContent> Journal::stage(const Path& content) {
  // The process id and the counter keep concurrent copies apart, and the form cannot clash with
  // the bare numbers of recorded content.
  const auto name = fmt::format("{}-{}{}", platform::process_id(), copies_++, kPartialSuffix);
  // Owned before the copying starts, so that a failed copy or flush removes what was written.
  StagedContent copy(staged_ / name);
  const auto file = TRY(platform::copy_file(content, copy.path_));
  // The bytes are flushed before `attach` gives the file its lasting name, so the name cannot
  // outlive a power cut without them.
  TRY(file.flush());
  return copy;
}

Result<Seq> Journal::record(const PendingOp& op, std::optional<StagedContent> content) {
  return db_->batch([&]() -> Result<Seq> {
    const auto connection = db_->conn();
    const Seq seq = TRY(insert(*connection, op, db_->clock().wall_time()));
    // The id contains the row's number, which is known only after the insert, so whatever
    // `entry_id` the caller passed is overwritten.
    if (op.kind == OpKind::Create || op.kind == OpKind::Mkdir) {
      constexpr std::string_view kSql = "UPDATE pending_ops SET entry_id = ?2 WHERE seq = ?1";
      TRY(connection->execute(kSql, seq, local_id(seq)));
    }
    if (content) TRY(attach(*std::move(content), seq));
    db_->flush_on_commit();
    // Waiters are woken only after the commit, when they can find the row; a rollback wakes
    // nobody.
    db_->after_commit([this] { recorded_.notify(); });
    return seq;
  });
}

Result<void> Journal::attach(StagedContent content, Seq seq) {
  const Path path = staged_path(seq);
  // The path is stored as text in the row. On this error the destructor of `content` still deletes
  // the copy.
  if (!base::is_utf8(path.string())) {
    return base::io_error(IoError::Kind::Other, "non-UTF-8 cache dir");
  }
  // After a rollback the next operation gets this number, so the file has to go before its turn.
  db_->on_rollback(removing(path));
  TRY(platform::rename_durably(content.path_, path));
  // The file now belongs to the row. Clearing the path keeps the destructor from deleting by the
  // old name; had the rename failed, it would still remove the copy.
  content.path_.clear();
  return db_->conn()->execute("UPDATE pending_ops SET staged_blob = ?2 WHERE seq = ?1", seq,
                              path.string());
}

Result<std::optional<PendingOp>> Journal::next_ready() {
  const auto connection = db_->conn();
  return find(*connection, TRY(first_ready(*connection)));
}

Result<void> Journal::ack(Seq seq, const std::optional<std::string>& entry_id,
                          const std::optional<std::string>& content_id) {
  return db_->batch([&]() -> Result<void> {
    const auto connection = db_->conn();
    // Read before anything changes, because `forget` needs the staged path and the entry id after
    // the row is gone. A number that has no row gives an empty `op`, which the later steps accept.
    const auto op = TRY(find(*connection, seq));
    if (entry_id) TRY(rebind_entry(*connection, seq, *entry_id));
    if (content_id && ids::is_provisional(*content_id)) {
      // Only the name, for what the cache took. The entry's row keeps the temporary id, which tells
      // the feed to ask for the final one.
      TRY(rebind(*connection, pending_cid(seq), *content_id, {}));
    } else if (content_id) {
      TRY(rebind_content(*connection, seq, *content_id));
    }
    return forget(seq, op, entry_id);
  });
}

Result<void> Journal::ack_as_copy(Seq seq, const std::optional<std::string>& copy_content_id) {
  return db_->batch([&]() -> Result<void> {
    const auto connection = db_->conn();
    const auto op = TRY(find(*connection, seq));
    // Only the name: the entry's row keeps the temporary id until the entry's own content is known.
    if (copy_content_id) TRY(rebind(*connection, pending_cid(seq), *copy_content_id, {}));
    return forget(seq, op, std::nullopt);
  });
}

Result<void> Journal::forget(Seq seq, const std::optional<PendingOp>& op,
                             const std::optional<std::string>& entry_id) {
  TRY(db_->conn()->execute("DELETE FROM pending_ops WHERE seq = ?1", seq));
  // The given id comes first, because `op` was read before the rebinding and may still have the
  // temporary one.
  if (entry_id || op) db_->changed(entry_id ? *entry_id : op->entry_id);
  // The next operation goes out once this returns. A power cut must not then bring this one
  // back, to be sent a second time, nor bring it back without its content.
  db_->flush_on_commit();
  // Deleted only after the commit, since a rollback brings back the row, which still needs its
  // file.
  if (op && op->staged_blob) db_->after_commit(removing(*op->staged_blob));
  return {};
}

Result<void> Journal::sending(Seq seq, std::string_view name) {
  constexpr std::string_view kSql =
      "UPDATE pending_ops SET sent = 1, sent_name = ?2 WHERE seq = ?1";
  return db_->batch([&]() -> Result<void> {
    TRY(db_->conn()->execute(kSql, seq, name));
    db_->flush_on_commit();
    return {};
  });
}

Result<void> Journal::created_without_content(Seq seq, const std::string& entry_id) {
  // The replacement itself has not been tried, so the marks of the creation's attempt are cleared.
  // The staged file and its "pending-" id stay, and since the row is no longer a creation,
  // `withdraw` will refuse it.
  constexpr std::string_view kReplace = R"(
      UPDATE pending_ops SET op = 'replace', base_content_id = NULL, sent = 0, sent_name = NULL
      WHERE seq = ?1)";
  return db_->batch([&]() -> Result<void> {
    const auto connection = db_->conn();
    TRY(rebind_entry(*connection, seq, entry_id));
    TRY(connection->execute(kReplace, seq));
    db_->changed(entry_id);
    // Like an acknowledgement, this must not be undone once the next request goes out.
    db_->flush_on_commit();
    return {};
  });
}

Result<bool> Journal::withdraw(std::string_view entry_id) {
  constexpr std::string_view kCreation =
      "SELECT sent FROM pending_ops WHERE entry_id = ?1 AND op = 'create'";
  constexpr std::string_view kOnEntry = "SELECT * FROM pending_ops WHERE entry_id = ?1";
  return db_->batch([&]() -> Result<bool> {
    const auto connection = db_->conn();
    const auto sent = TRY(connection->query(kCreation, entry_id).first<bool>());
    // No row means that no file creation is queued under this id; a queued `Mkdir` does not count
    // either. A set `sent` means that the service may know the entry already.
    if (!sent || *sent) return false;
    // The rows are all read before the loop deletes any. They include the creation itself, and
    // `forget` also removes the staged content of each. The entry's own row is left to the caller.
    for (const auto& op : TRY(connection->query(kOnEntry, entry_id).all(op_row))) {
      TRY(forget(op.seq, op, std::nullopt));
    }
    return true;
  });
}

Result<void> Journal::retry_later(Seq seq, std::string_view message) {
  return note(seq, message, Outlook::Retry);
}

Result<void> Journal::fail(Seq seq, std::string_view message) {
  return note(seq, message, Outlook::GiveUp);
}

Result<void> Journal::note(Seq seq, std::string_view message, Outlook outlook) {
  // `failed` can only be set here: a later `retry_later` counts another attempt and replaces the
  // message, but does not revive an operation that was given up.
  constexpr std::string_view kSql = R"(
      UPDATE pending_ops SET attempts = attempts + 1, last_error = ?2, failed = failed OR ?3
      WHERE seq = ?1)";
  return db_->conn()->execute(kSql, seq, message, outlook == Outlook::GiveUp);
}

// SUM over an empty table is NULL, which COALESCE turns into 0.
Result<Counts> Journal::counts() {
  return db_->conn()
      ->query("SELECT COUNT(*), COALESCE(SUM(failed), 0) FROM pending_ops")
      .one(sqlite::into<Counts, &Counts::queued, &Counts::failed>);
}

Result<std::vector<std::string>> Journal::queued_files() {
  // Grouping gives one name for each entry, even if several of its operations have content. Which
  // operation's path hint is shown is then up to SQLite.
  constexpr std::string_view kSql =
      "SELECT local_path_hint FROM pending_ops WHERE staged_blob IS NOT NULL GROUP BY entry_id";
  return db_->conn()->query(kSql).all<std::string>();
}

// Compares the id as given. After an acknowledgement the rows have the service's id, so a
// temporary one has to go through `resolve` first.
Result<bool> Journal::has_pending(std::string_view entry_id) {
  constexpr std::string_view kSql = "SELECT EXISTS (SELECT 1 FROM pending_ops WHERE entry_id = ?1)";
  return db_->conn()->query(kSql, entry_id).one<bool>();
}

Result<std::string> Journal::resolve(std::string_view id) { return resolve_in(*db_->conn(), id); }

std::optional<Path> Journal::pending_blob(std::string_view content_id) const {
  if (!ids::is_pending(content_id)) return std::nullopt;
  // "pending-7" leads to the staged file "7". A rest that is not a number gives nothing, as does a
  // file already deleted after its acknowledgement.
  const auto seq = base::parse_decimal<Seq>(content_id.substr(ids::kPendingPrefix.size()));
  if (!seq || !platform::is_file(staged_path(*seq))) return std::nullopt;
  return staged_path(*seq);
}

Path Journal::staged_path(Seq seq) const { return staged_ / std::to_string(seq); }

}  // namespace vantorell_desktop_core::journal
