#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/threading.h"
#include "core/store/atomic.h"
#include "core/store/conflict.h"
#include "core/store/db.h"
#include "core/store/held.h"

namespace vantorell_desktop_core::feed {

/// The local changes of one entry that the service has not accepted yet.
struct Pending {
  std::vector<conflict::LocalChange> changes;  ///< Each once, in the order they were made.
  std::optional<std::string> base_content_id;  ///< Of the first replacement.
  std::int64_t oldest = std::numeric_limits<std::int64_t>::max();  ///< In seconds since 1970.
  /// When the last of its renames and moves was made, in seconds since 1970.
  std::int64_t moved_at = std::numeric_limits<std::int64_t>::min();
  /// A held operation is on its way into the journal, so `changes` may lack it.
  bool in_transit = false;
  /// Where a held rename or move took the entry from, when that is where the service has it unless
  /// somebody else moved it: when nothing in the journal moves it.
  std::optional<held::Origin> moved_from;

  bool has(conflict::LocalChange change) const { return std::ranges::count(changes, change) > 0; }
};

/// The local work that remote changes are weighed against: what is in the journal, and what the
/// file system still holds back. Safe to use from any thread.
class PendingWork {
 public:
  explicit PendingWork(db::Db& db) : db_(db) {}

  /// Takes the place of an earlier hold of the entry. The change was `made` then, in seconds since
  /// 1970.
  void hold(std::string entry_id, conflict::LocalChange change, atomic::Hold hold,
            std::int64_t made);
  void forget_finished_holds();

  Result<Pending> pending(std::string_view entry_id);

  /// Whether operations in the journal put something into the folder.
  Result<bool> moved_into(std::string_view folder_id);

  /// Drops the entry's deletion, or its renames and moves. Content is never dropped.
  Result<void> drop_local(std::string_view entry_id, conflict::LocalChange change);

  /// Whether `newcomer` may be what an operation made whose answer never came. Until that operation
  /// has looked, the newcomer cannot be told from ours.
  Result<bool> may_have_made(const db::EntryRow& newcomer);

  /// If a file waits to be created where `newcomer` is, it becomes a conflict copy.
  Result<void> make_way_for(const db::EntryRow& newcomer);

  /// The live entries whose content has left the journal without getting an id from the service.
  Result<std::vector<std::string>> unresolved();

 private:
  struct Held {
    conflict::LocalChange change;
    atomic::Hold hold;
    std::int64_t made;  ///< In seconds since 1970.
  };

  /// The ids under which the entry may be held.
  Result<std::vector<std::string>> hold_keys(std::string_view entry_id);
  Result<void> add_held(std::string_view entry_id, Pending& pending);

  db::Db& db_;
  base::Guarded<std::map<std::string, Held>> holds_;  ///< Locked after the database, never before.
};

}  // namespace vantorell_desktop_core::feed
