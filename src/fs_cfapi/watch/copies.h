#pragma once

#include <cstddef>
#include <variant>
#include <vector>

#include "base/threading.h"
#include "core/sync/frontend.h"
#include "fs_cfapi/entries.h"
#include "fs_cfapi/path_map.h"
#include "fs_cfapi/vocabulary.h"
#include "fs_cfapi/watch/debouncer.h"

namespace vantorell_desktop_fs_cfapi::watch {

/// Gives data of their own to copies of files that had none: a program that copies the link that
/// stands for such a file, while nothing is mounted, copies its record too. Likewise to the backup
/// that a save leaves of such a file, for which the save waits. Each download runs as a reader's
/// does, outside the namespace lock, and the turn of the file that waits comes again once it is
/// over. Safe to use from any thread.
class Copies {
 public:
  Copies(cloud::SyncRoot& root, const Entries& entries, core::frontend::OnDemand on_demand,
         Debouncer& debouncer)
      : root_(root), entries_(entries), on_demand_(std::move(on_demand)), debouncer_(debouncer) {}

  /// Whether the file still waits for its data, which is then on its way. Gives the failure of the
  /// copy's last download once, and the next call tries again. The caller holds the namespace lock.
  core::Result<bool> await_data(const Path& copy, const cloud::Item& item);
  /// The same for the backup that the save at `saver` has left, whose turn comes again.
  Result<bool> await_backup(const Path& saver, const Path& backup);

  /// How many files wait for data, their own or a backup's, and which.
  std::size_t count() const { return state_.lock()->waiting.size(); }
  std::vector<Path> paths() const { return state_.lock()->waiting.paths(); }

 private:
  struct State {
    PathMap<std::monostate> waiting;  ///< By the file whose turn comes again.
    PathMap<base::IoError> failed;
  };

  Result<bool> waits(const Path& waiter);
  Result<bool> fetch(const Path& file, const Path& waiter);
  core::Result<void> take_version_at_hand(const Path& copy, const cloud::Item& item);
  void arrived(const Path& waiter, const Result<void>& fetched);

  cloud::SyncRoot& root_;
  const Entries& entries_;
  const core::frontend::OnDemand on_demand_;
  Debouncer& debouncer_;
  base::Guarded<State> state_;
};

}  // namespace vantorell_desktop_fs_cfapi::watch
