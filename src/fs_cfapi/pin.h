#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "base/threading.h"
#include "core/store/db.h"
#include "fs_cfapi/entries.h"
#include "fs_cfapi/vocabulary.h"

// Which files keep their data on this machine. All of it is safe to use from any thread.
namespace vantorell_desktop_fs_cfapi::pin {

/// Has the store's pins follow those of the placeholders.
class Pins {
 public:
  Pins(cloud::SyncRoot& root, core::db::Db& db, const Entries& entries)
      : root_(root), db_(db), entries_(entries) {}

  /// Takes the paths whose pin state has changed. Failures are logged.
  void changed(const std::vector<Path>& paths);

 private:
  /// Whether an entry was pinned when it was last acted on.
  using Last = std::unordered_map<std::string, bool>;

  core::Result<void> follow(const Path& path, Last& last);

  cloud::SyncRoot& root_;
  core::db::Db& db_;
  const Entries& entries_;
  base::Guarded<Last> last_;
};

/// For a path strictly inside the folder, and all below it. An unpinned item follows its folder.
Result<void> set_pin(cloud::SyncRoot& root, const Path& path, bool pinned);

Result<void> pin_root(cloud::SyncRoot& root);

/// Drops a file's data, unless it is pinned or open or the service may not have it.
void evict(cloud::SyncRoot& root, const Path& path, const Entries& entries);

}  // namespace vantorell_desktop_fs_cfapi::pin
