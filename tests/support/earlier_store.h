#pragma once

#include "core/store/sqlite.h"
#include "support/must.h"

namespace support {

/// Leaves a mount's database as the build before wrote it: at version 3, with no mark in the
/// journal of what has been sent.
inline void write_as_the_build_before(vantorell_desktop_core::sqlite::Connection& database) {
  must(database.run_script(R"(
      DROP TRIGGER entries_moved;
      DROP TABLE placed;
      ALTER TABLE pending_ops DROP COLUMN sent;
      ALTER TABLE pending_ops DROP COLUMN sent_name;
      ALTER TABLE entries DROP COLUMN remote_mtime;
      ALTER TABLE entries DROP COLUMN digest_of;
      ALTER TABLE entries DROP COLUMN digest;
      ALTER TABLE entries DROP COLUMN digest_size;
      DROP TABLE held_ops;
      PRAGMA user_version = 3)"));
}

}  // namespace support
