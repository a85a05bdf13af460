#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/store/conflict.h"
#include "core/store/entry.h"
#include "core/sync/entry_row.h"
#include "core/sync/pending_work.h"

// The rules by which a record of the service is weighed against a row and its local changes.
namespace vantorell_desktop_core::feed {

/// False for a record that is older than the row, or that the row already reflects.
bool is_news(const db::EntryRow& remote, const db::EntryRow& stored);

/// What somebody else has done to the entry that its pending changes do not know of, if anything.
std::optional<conflict::RemoteChange> remote_change(const db::EntryRow& remote,
                                                    const db::EntryRow& stored,
                                                    const Pending& pending);

/// What all local changes of an entry come to when they meet one remote change.
struct Ruling {
  std::vector<conflict::LocalChange> dropped;
  bool apply_remote = false;
  bool restore_remote = false;  ///< Left to the replay.
  bool restore_folder = false;
};

Ruling rule(std::span<const conflict::LocalChange> changes, conflict::RemoteChange remote);

/// Carries over from the row whatever the pending changes are going to change at the service, and
/// its time until the service gives the content a new one.
void keep_local_state(tree::RemoteRow& remote, const db::EntryRow& stored, const Pending& pending);

}  // namespace vantorell_desktop_core::feed
