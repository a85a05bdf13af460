#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/service/error.h"
#include "core/store/db.h"
#include "core/store/journal.h"

// The deletes and renames of files that wait a moment before they are journalled, in case a new
// file takes the old one's place. The store keeps them beside the rows that they have changed
// already, so that a crash undoes neither: the next mount holds them again.
namespace vantorell_desktop_core::held {

/// A held `Trash`, `Rename` or `Move`, as the store keeps it.
struct HeldOp {
  journal::PendingOp op;    ///< Its entry id and drive are the entry's as it is now.
  std::string key_parent;   ///< The node of the folder in which the file stood,
  std::string key_name;     ///< and its name there, folded.
  std::string content_tag;  ///< What a file in that place was made from.
  db::EntryRow before;      ///< The entry, live, with the place and names that it had.
};

/// Where a held rename or move took its entry from.
struct Origin {
  std::string parent_id;
  std::string remote_name;
};

/// Keeps `held` for its entry, named by `before.ino`, in place of what was kept for it.
Result<void> keep(db::Db& db, const HeldOp& held);

/// Forgets what was kept for the entry. Nothing kept is no error.
Result<void> drop(db::Db& db, std::uint64_t ino);
/// The same, for an entry named by its id, if what was kept is of one of the `kinds`.
Result<void> drop(db::Db& db, std::string_view entry_id,
                  std::initializer_list<journal::OpKind> kinds);

/// Where the rename or move kept for the entry took it from, if one is kept.
Result<std::optional<Origin>> origin(db::Db& db, std::string_view entry_id);

/// Everything kept, oldest first. What was kept for an entry that has no row any more is dropped.
Result<std::vector<HeldOp>> kept(db::Db& db);

/// How many operations `kept` would give.
Result<std::uint64_t> count(db::Db& db);

}  // namespace vantorell_desktop_core::held
