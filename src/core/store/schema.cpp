#include "core/store/schema.h"

#include <array>
#include <cstdint>

namespace vantorell_desktop_core::db {
namespace {

// The file format. `user_version` counts the scripts that a file has been through, so a script is
// never changed, only followed by another.
constexpr std::array kMigrations = {
    R"(
    CREATE TABLE entries (
      ino INTEGER PRIMARY KEY AUTOINCREMENT,
      entry_id TEXT UNIQUE NOT NULL,
      parent_id TEXT NOT NULL,
      drive TEXT NOT NULL,
      remote_name TEXT NOT NULL,
      local_name TEXT NOT NULL,
      kind TEXT NOT NULL,
      content_id TEXT,
      size INTEGER NOT NULL,
      mtime INTEGER NOT NULL,
      created_at TEXT NOT NULL,
      updated_at INTEGER NOT NULL,
      status TEXT NOT NULL,
      hydrated INTEGER NOT NULL DEFAULT 0);
    CREATE UNIQUE INDEX entries_name ON entries(parent_id, drive, local_name)
      WHERE status = 'live';
    CREATE INDEX entries_content ON entries(content_id);
    CREATE TABLE feed_cursor (drive TEXT PRIMARY KEY, since INTEGER NOT NULL, after TEXT);
    CREATE TABLE cache_lru (
      content_id TEXT PRIMARY KEY,
      size INTEGER NOT NULL,
      last_access INTEGER NOT NULL);
    )",
    R"(
    CREATE TABLE pending_ops (
      seq INTEGER PRIMARY KEY AUTOINCREMENT,
      op TEXT NOT NULL,
      entry_id TEXT NOT NULL,
      local_path_hint TEXT NOT NULL,
      parent_id TEXT,
      drive TEXT NOT NULL,
      name TEXT,
      staged_blob TEXT,
      base_content_id TEXT,
      created_at INTEGER NOT NULL,
      attempts INTEGER NOT NULL DEFAULT 0,
      last_error TEXT,
      failed INTEGER NOT NULL DEFAULT 0);
    CREATE INDEX pending_ops_entry ON pending_ops(entry_id);
    CREATE TABLE id_alias (local_id TEXT PRIMARY KEY, real_id TEXT NOT NULL);
    )",
    "ALTER TABLE entries ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE pending_ops ADD COLUMN sent INTEGER NOT NULL DEFAULT 0",
    R"(
    CREATE TABLE held_ops (
      seq INTEGER PRIMARY KEY AUTOINCREMENT,
      ino INTEGER UNIQUE NOT NULL,
      op TEXT NOT NULL,
      local_path_hint TEXT NOT NULL,
      parent_id TEXT,
      name TEXT,
      key_parent TEXT NOT NULL,
      key_name TEXT NOT NULL,
      content_tag TEXT NOT NULL,
      parent_before TEXT NOT NULL,
      local_name_before TEXT NOT NULL,
      remote_name_before TEXT NOT NULL);
    )",
    "ALTER TABLE entries ADD COLUMN remote_mtime INTEGER",
    // Nothing was marked as sent before the mark came, nor by the upgrade that brought it. So any
    // operation that makes something may have been sent just before a kill, under the name that it
    // still has: each is looked for once before it is sent again.
    R"(
    ALTER TABLE pending_ops ADD COLUMN sent_name TEXT;
    UPDATE pending_ops SET sent = 1, sent_name = name WHERE op IN ('create', 'mkdir', 'replace');
    )",
    // Where an entry's placeholder was last put, while the entry has moved since: a move that the
    // folder still owes. It is written in the step that moves the row, whoever moves it, and only
    // the first place stays, for that is where the placeholder waits.
    R"(
    CREATE TABLE placed (
      ino INTEGER PRIMARY KEY,
      parent_id TEXT NOT NULL,
      local_name TEXT NOT NULL);
    CREATE TRIGGER entries_moved AFTER UPDATE OF parent_id, local_name ON entries
      WHEN OLD.status = 'live'
        AND (OLD.parent_id != NEW.parent_id OR OLD.local_name != NEW.local_name)
        -- A folder that has just been given the service's id is still the same folder.
        AND NOT (OLD.local_name = NEW.local_name AND OLD.parent_id GLOB 'local:*'
                 AND NOT EXISTS (SELECT 1 FROM entries WHERE entry_id = OLD.parent_id))
    BEGIN
      INSERT INTO placed SELECT OLD.ino, OLD.parent_id, OLD.local_name
        WHERE NOT EXISTS (SELECT 1 FROM placed WHERE ino = OLD.ino);
      DELETE FROM placed
        WHERE ino = NEW.ino AND parent_id = NEW.parent_id AND local_name = NEW.local_name;
    END;
    )",
    // The digest of what an entry's file was last downloaded with, the id of that content and its
    // size, by which most other bytes are told without reading them.
    R"(
    ALTER TABLE entries ADD COLUMN digest_of TEXT;
    ALTER TABLE entries ADD COLUMN digest TEXT;
    ALTER TABLE entries ADD COLUMN digest_size INTEGER;
    )",
    // When a held operation was made, in seconds since 1970. What was held before the column came
    // counts as made when it is held again.
    "ALTER TABLE held_ops ADD COLUMN created_at INTEGER NOT NULL DEFAULT 0",
};

// These keep the cost of an operation independent of the size of the mount. No result depends on
// them, so they belong to no version.
constexpr const char* kIndexes = R"(
    CREATE INDEX IF NOT EXISTS entries_parent ON entries(parent_id);
    CREATE INDEX IF NOT EXISTS cache_lru_age ON cache_lru(last_access, content_id);
    CREATE INDEX IF NOT EXISTS id_alias_real ON id_alias(real_id);
    CREATE INDEX IF NOT EXISTS pending_ops_place ON pending_ops(parent_id, drive, name);
    CREATE INDEX IF NOT EXISTS pending_ops_base ON pending_ops(base_content_id)
      WHERE base_content_id IS NOT NULL;
    )";

Result<void> upgrade_from(sqlite::Connection& connection, std::uint64_t version) {
  auto transaction = TRY(sqlite::Transaction::begin(connection));
  TRY(connection.run_script(kMigrations[version]));
  TRY(connection.run_script(fmt::format("PRAGMA user_version = {}", version + 1)));
  return transaction.commit();
}

}  // namespace

Result<void> migrate(sqlite::Connection& connection) {
  auto version = TRY(connection.query("PRAGMA user_version").one<std::uint64_t>());
  for (; version < kMigrations.size(); ++version) TRY(upgrade_from(connection, version));
  std::ignore = connection.run_script(kIndexes);
  return {};
}

}  // namespace vantorell_desktop_core::db
