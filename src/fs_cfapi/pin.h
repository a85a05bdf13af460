#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "base/threading.h"
#include "core/store/db.h"
#include "fs_cfapi/alarm.h"
#include "fs_cfapi/entries.h"
#include "fs_cfapi/vocabulary.h"

// Which files keep their data on this machine. All of it is safe to use from any thread.
namespace vantorell_desktop_fs_cfapi::pin {

/// Has the store's pins follow those of the placeholders.
class Pins {
 public:
  Pins(cloud::SyncRoot& root, core::db::Db& db, const Entries& entries, base::Runtime& runtime)
      : root_(root), db_(db), entries_(entries), alarm_(runtime, [this] { follow_all(); }) {}

  /// Takes the paths whose pin state has changed, and acts on them in the background. Failures are
  /// logged.
  void changed(const std::vector<Path>& paths);

 private:
  void follow_all();
  core::Result<void> follow(const Path& path);

  cloud::SyncRoot& root_;
  core::db::Db& db_;
  const Entries& entries_;
  base::Guarded<std::vector<std::string>> reported_;
  /// Whether an entry was pinned when it was last acted on. Only the alarm's work uses it.
  std::unordered_map<std::string, bool> last_;
  Alarm alarm_;
};

/// For a path strictly inside the folder, and all below it. An unpinned item follows its folder.
Result<void> set_pin(cloud::SyncRoot& root, const Path& path, bool pinned);

Result<void> pin_root(cloud::SyncRoot& root);

/// Drops a file's data, unless it is pinned or open or the service may not have it.
void evict(cloud::SyncRoot& root, const Path& path, const Entries& entries);

}  // namespace vantorell_desktop_fs_cfapi::pin
