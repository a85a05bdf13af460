#include "core/store/readiness.h"

#include <string_view>

namespace vantorell_desktop_core::journal {
namespace {

// The index is normally empty. SQLite uses it as long as the two conditions read the same.
constexpr const char* kIndexUnknown = R"(
    CREATE INDEX IF NOT EXISTS pending_ops_unknown ON pending_ops(op)
    WHERE failed = 0 AND op NOT IN ('create', 'replace', 'mkdir', 'rename', 'move', 'trash'))";
constexpr std::string_view kFailUnknown = R"(
    UPDATE pending_ops SET failed = 1, last_error = 'unknown journal op ' || op
    WHERE failed = 0 AND op NOT IN ('create', 'replace', 'mkdir', 'rename', 'move', 'trash'))";

// One failed folder can hold back thousands of operations for good. So that each search does not
// pass them all again, the connection remembers below which number nothing is ready. An operation
// is only ever freed by a change to itself or an earlier one, and triggers see every such change.
constexpr const char* kTrackStuck = R"(
    CREATE TEMP TABLE IF NOT EXISTS stuck AS SELECT 0 AS below;
    CREATE TEMP TRIGGER IF NOT EXISTS stuck_delete AFTER DELETE ON pending_ops
      BEGIN UPDATE stuck SET below = old.seq WHERE below > old.seq; END;
    CREATE TEMP TRIGGER IF NOT EXISTS stuck_update
      AFTER UPDATE OF entry_id, parent_id, failed ON pending_ops
      BEGIN UPDATE stuck SET below = old.seq WHERE below > old.seq; END;
    )";
constexpr std::string_view kFirstReady = R"(
    SELECT seq FROM pending_ops o WHERE seq >= (SELECT below FROM stuck) AND failed = 0
      AND NOT EXISTS (SELECT 1 FROM pending_ops WHERE entry_id = o.entry_id AND seq < o.seq)
      AND NOT EXISTS (SELECT 1 FROM pending_ops WHERE entry_id = o.parent_id AND seq < o.seq)
    ORDER BY seq LIMIT 1)";
constexpr std::string_view kRememberStuck =
    "UPDATE stuck SET below = COALESCE(?1, (SELECT MAX(seq) FROM pending_ops), 0)";

}  // namespace

Result<void> track_readiness(sqlite::Connection& connection) {
  std::ignore = connection.run_script(kIndexUnknown);  // It only saves time.
  return connection.run_script(kTrackStuck);
}

Result<std::optional<std::int64_t>> first_ready(sqlite::Connection& connection) {
  TRY(connection.execute(kFailUnknown));
  const auto seq = TRY(connection.query(kFirstReady).first<std::int64_t>());
  TRY(connection.execute(kRememberStuck, seq));
  return seq;
}

}  // namespace vantorell_desktop_core::journal
