/*
 * Holds the SQL behind the store's reads and writes. Methods lock the connection for their own
 * statements, and the lock is recursive, so they can also be called from within a batch on the
 * same thread and then take part in it. Removal only sets a status and keeps the row, so queries
 * that want live entries must filter on it. Writes to be announced call `changed`, which holds the
 * news back until the outermost commit.
 */
#include "core/store/db.h"

namespace vantorell_desktop_core::db {
namespace {

using sqlite::into;

Result<LiveId> live_id(const sqlite::Row& columns) {
  LiveId live;
  std::string drive;
  TRY(columns.read(live.entry_id, drive));
  live.drive = decode_drive(std::move(drive));
  return live;
}

Result<LivePlace> live_place(const sqlite::Row& columns) {
  LivePlace place;
  std::optional<std::string> placed_parent;
  std::optional<std::string> placed_name;
  TRY(columns.read(place.entry_id, place.parent_id, place.local_name, placed_parent, placed_name));
  // The left join in `live_places` gives nulls for an entry that has no `placed` row, and `placed`
  // then stays empty.
  if (placed_parent && placed_name) place.placed = Place{*placed_parent, *placed_name};
  return place;
}

}  // namespace

Result<EntryRow> row(const sqlite::Row& columns) {
  EntryRow entry;
  std::string drive;
  std::string kind;
  std::string status;
  bool pinned = false;  // Pins have queries of their own.
  // Values are read by position from `SELECT *`, so this list must follow the column order of the
  // table. `pinned` is read only to get to `remote_mtime` behind it.
  TRY(columns.read(entry.ino, entry.entry_id, entry.parent_id, drive, entry.remote_name,
                   entry.local_name, kind, entry.content_id, entry.size, entry.mtime,
                   entry.created_at, entry.updated_at, status, entry.hydrated, pinned,
                   entry.remote_mtime));
  entry.drive = decode_drive(std::move(drive));
  entry.kind = EntryKind::decode(kind);
  // Any text other than "live" counts as removed.
  entry.status = status == "live" ? Status::Live : Status::Removed;
  return entry;
}

Result<std::optional<EntryRow>> Db::get(std::string_view entry_id) {
  return conn()->query("SELECT * FROM entries WHERE entry_id = ?1", entry_id).first(row);
}

Result<std::optional<EntryRow>> Db::get_by_ino(std::uint64_t ino) {
  return conn()->query("SELECT * FROM entries WHERE ino = ?1", ino).first(row);
}

Result<std::optional<EntryRow>> Db::lookup(std::string_view parent_id, const Drive& drive,
                                           std::string_view local_name) {
  constexpr std::string_view kSql = R"(
      SELECT * FROM entries
      WHERE parent_id = ?1 AND drive = ?2 AND local_name = ?3 AND status = 'live')";
  return conn()->query(kSql, parent_id, encode_drive(drive), local_name).first(row);
}

Result<std::vector<EntryRow>> Db::children(std::string_view parent_id, const Drive& drive) {
  constexpr std::string_view kSql = R"(
      SELECT * FROM entries WHERE parent_id = ?1 AND drive = ?2 AND status = 'live'
      ORDER BY local_name)";
  return conn()->query(kSql, parent_id, encode_drive(drive)).all(row);
}

Result<std::vector<LiveId>> Db::live_ids() {
  return conn()->query("SELECT entry_id, drive FROM entries WHERE status = 'live'").all(live_id);
}

Result<std::vector<LivePlace>> Db::live_places() {
  constexpr std::string_view kSql =
      "SELECT e.entry_id, e.parent_id, e.local_name, p.parent_id, p.local_name"
      " FROM entries e LEFT JOIN placed p USING (ino) WHERE e.status = 'live'";
  return conn()->query(kSql).all(live_place);
}

Result<void> Db::followed(std::string_view entry_id) {
  // For an unknown entry the subquery gives null, which equals no `ino`, so nothing is deleted.
  constexpr std::string_view kSql =
      "DELETE FROM placed WHERE ino = (SELECT ino FROM entries WHERE entry_id = ?1)";
  return conn()->execute(kSql, entry_id);
}

Result<Drive> Db::node_drive(std::string_view parent_id) {
  constexpr std::string_view kSql =
      "SELECT drive FROM entries WHERE parent_id = ?1 AND status = 'live' LIMIT 1";
  return decode_drive(TRY(conn()->query(kSql, parent_id).first<std::string>()).value_or(""));
}

Result<std::uint64_t> Db::upsert(const EntryRow& entry) {
  // Updates a known row in place. `ino`, `pinned` and the digest columns are not in the SET list
  // and so survive, whereas `INSERT OR REPLACE` would delete the row and lose them. `RETURNING`
  // gives the `ino` for an insert and an update alike.
  constexpr std::string_view kSql = R"(
      INSERT INTO entries (entry_id, parent_id, drive, remote_name, local_name, kind, content_id,
        size, mtime, created_at, updated_at, status, hydrated, remote_mtime)
      VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)
      ON CONFLICT(entry_id) DO UPDATE SET parent_id = ?2, drive = ?3, remote_name = ?4,
        local_name = ?5, kind = ?6, content_id = ?7, size = ?8, mtime = ?9, created_at = ?10,
        updated_at = ?11, status = ?12, hydrated = ?13, remote_mtime = ?14
      RETURNING ino)";
  auto ino = conn()
                 ->query(kSql, entry.entry_id, entry.parent_id, encode_drive(entry.drive),
                         entry.remote_name, entry.local_name, entry.kind.encode(), entry.content_id,
                         entry.size, entry.mtime, entry.created_at, entry.updated_at,
                         entry.live() ? "live" : "removed", entry.hydrated, entry.remote_mtime)
                 .one<std::uint64_t>();
  if (ino) changed(entry.entry_id);
  return ino;
}

Result<bool> Db::mark_removed(std::string_view entry_id) {
  constexpr std::string_view kSql =
      "UPDATE entries SET status = 'removed' WHERE entry_id = ?1 AND status != 'removed'";
  // The status test makes an unknown entry and one already removed both match no row, so neither
  // is announced.
  if (TRY(conn()->query(kSql, entry_id).run()) == 0) return false;
  changed(entry_id);
  return true;
}

Result<void> Db::set_pinned(std::string_view entry_id, bool on) {
  constexpr std::string_view kPin =
      "UPDATE entries SET pinned = 1 WHERE entry_id = ?1 AND status = 'live'";
  // Starts from the entry itself and walks down by `parent_id`, through removed entries too, so
  // that no pin is left beneath one. `UNION` drops ids already met, which ends the walk even if
  // the parent links form a loop; `UNION ALL` would not.
  constexpr std::string_view kUnpin = R"(
      WITH RECURSIVE below(id) AS (
        SELECT ?1 UNION SELECT entry_id FROM entries JOIN below ON parent_id = id)
      UPDATE entries SET pinned = 0 WHERE entry_id IN below AND pinned != 0)";
  const auto rows = TRY(conn()->query(on ? kPin : kUnpin, entry_id).run());
  // Only pinning needs a matching row. Unpinning an entry that has no pins is a success.
  if (on && rows == 0) return std::unexpected(ClientError::NotFound{});
  // Names `entry_id` alone, even when pins below it were cleared as well.
  changed(entry_id);
  return {};
}

Result<bool> Db::pinned_above(std::string_view entry_id) {
  // The climb begins at the parent, so the entry's own pin does not count. It passes through
  // removed ancestors, but only a pin on a live one makes the answer true. For a file in B, itself
  // in A, a pin on A is found after two steps.
  constexpr std::string_view kSql = R"(
      WITH RECURSIVE above(id) AS (
        SELECT parent_id FROM entries WHERE entry_id = ?1
        UNION SELECT parent_id FROM entries JOIN above ON entry_id = id)
      SELECT EXISTS (
        SELECT 1 FROM entries WHERE entry_id IN above AND pinned = 1 AND status = 'live'))";
  return conn()->query(kSql, entry_id).one<bool>();
}

Result<std::vector<FileContent>> Db::pinned_files(bool all) {
  // Here the walk follows live entries only, so a file beneath a removed folder is not reached
  // from a pin above that folder. Pinned entries start the walk, so a pinned file lists itself.
  // When `all` is set, the last condition holds for every row and pins no longer matter. Content
  // whose id has the pending prefix is left out in both cases.
  constexpr std::string_view kSql = R"(
      WITH RECURSIVE under_pin(id) AS (
        SELECT entry_id FROM entries WHERE pinned = 1 AND status = 'live'
        UNION SELECT entry_id FROM entries JOIN under_pin ON parent_id = id WHERE status = 'live')
      SELECT entry_id, content_id FROM entries
      WHERE status = 'live' AND kind = 'file' AND content_id NOT LIKE ?2 || '%'
        AND (?1 OR entry_id IN under_pin)
      ORDER BY ino)";
  return conn()
      ->query(kSql, all, ids::kPendingPrefix)
      .all(into<FileContent, &FileContent::entry_id, &FileContent::content_id>);
}

Result<void> Db::keep_digest(std::string_view entry_id, std::string_view content_id,
                             std::string_view digest, std::uint64_t size) {
  // `digest_of` and `digest_size` record what the digest was taken from, so that `digest` can tell
  // whether it still applies.
  constexpr std::string_view kSql =
      "UPDATE entries SET digest_of = ?2, digest = ?3, digest_size = ?4 WHERE entry_id = ?1";
  return conn()->execute(kSql, entry_id, content_id, digest, size);
}

Result<std::optional<std::string>> Db::digest(std::string_view entry_id,
                                              std::string_view content_id, std::uint64_t size) {
  // `upsert` leaves an old digest in the row, so it has to be matched here. One kept for content A
  // of 10 bytes is not returned for content B, nor for A with 12 bytes.
  constexpr std::string_view kSql =
      "SELECT digest FROM entries WHERE entry_id = ?1 AND digest_of = ?2 AND digest_size = ?3";
  return conn()->query(kSql, entry_id, content_id, size).first<std::string>();
}

Result<std::optional<FeedCursor>> Db::cursor(const Drive& drive) {
  return conn()
      ->query("SELECT since, after FROM feed_cursor WHERE drive = ?1", encode_drive(drive))
      .first(into<FeedCursor, &FeedCursor::since, &FeedCursor::after>);
}

Result<void> Db::set_cursor(const Drive& drive, std::int64_t since,
                            const std::optional<std::string>& after) {
  // Keeps one row for each drive. Both fields are overwritten, so a call without `after` does not
  // keep the earlier one.
  constexpr std::string_view kSql = R"(
      INSERT INTO feed_cursor (drive, since, after) VALUES (?1, ?2, ?3)
      ON CONFLICT(drive) DO UPDATE SET since = ?2, after = ?3)";
  return conn()->execute(kSql, encode_drive(drive), since, after);
}

Result<void> Db::drop_cursor(const Drive& drive) {
  return conn()->execute("DELETE FROM feed_cursor WHERE drive = ?1", encode_drive(drive));
}

Result<std::vector<std::string>> Db::room_drives() {
  constexpr std::string_view kSql =
      "SELECT drive FROM feed_cursor WHERE drive != '' ORDER BY drive";
  return conn()->query(kSql).all<std::string>();
}

Result<std::optional<std::string>> Db::local_alias(std::string_view service_id) {
  // The prefix test passes over aliases of another kind that share the same `real_id`.
  constexpr std::string_view kSql =
      "SELECT local_id FROM id_alias WHERE real_id = ?1 AND local_id LIKE ?2 || '%' LIMIT 1";
  return conn()->query(kSql, service_id, ids::kLocalPrefix).first<std::string>();
}

Result<void> Db::lru_touch(std::string_view content_id, std::uint64_t size) {
  constexpr std::string_view kTouch = R"(
      INSERT INTO cache_lru (content_id, size, last_access) VALUES (?1, ?2, ?3)
      ON CONFLICT(content_id) DO UPDATE SET size = ?2, last_access = ?3)";
  constexpr std::string_view kHydrate =
      "UPDATE entries SET hydrated = 1 WHERE content_id = ?1 AND hydrated = 0";
  // One batch for both statements, so the cache record and the `hydrated` flags cannot disagree
  // after a failure. Every entry with this content is marked, not just one, and none is announced.
  return batch([&]() -> Result<void> {
    TRY(conn()->execute(kTouch, content_id, size, clock_.wall_time()));
    return conn()->execute(kHydrate, content_id);
  });
}

Result<void> Db::lru_remove(std::string_view content_id) {
  return batch([&]() -> Result<void> {
    TRY(conn()->execute("DELETE FROM cache_lru WHERE content_id = ?1", content_id));
    // Undoes what `lru_touch` marked, for all entries that share the content.
    return conn()->execute("UPDATE entries SET hydrated = 0 WHERE content_id = ?1", content_id);
  });
}

Result<std::uint64_t> Db::lru_total() {
  // `SUM` over no rows is null; `COALESCE` turns that into 0 for an empty cache.
  return conn()->query("SELECT COALESCE(SUM(size), 0) FROM cache_lru").one<std::uint64_t>();
}

Result<std::vector<CachedContent>> Db::lru_oldest() {
  return conn()
      ->query("SELECT content_id, size FROM cache_lru ORDER BY last_access, content_id")
      .all(into<CachedContent, &CachedContent::content_id, &CachedContent::size>);
}

}  // namespace vantorell_desktop_core::db
