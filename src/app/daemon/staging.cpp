/*
 * Tidies the staging folders of a mount, where each run has one named by its process id below the
 * folder of the mount. `prepare` deals with what earlier runs left, and `remove` takes away this
 * run's folder. Both remove only empty folders, unless `remove` is told to discard.
 */
#include "app/daemon/staging.h"

#include "app/daemon/log.h"
#include "app/leftovers.h"
#include "platform/file.h"
#include "platform/process.h"

namespace vantorell::daemon {

Path staging_dir(const Path& cache_root, std::string_view id) {
  return cache_root / "staging" / id;
}

Staging Staging::prepare(const Path& cache_root, std::string_view id, const base::Clock& clock) {
  const Path all_runs = staging_dir(cache_root, id);
  Staging staging{.folder = all_runs / std::to_string(platform::process_id())};

  // An earlier run may have had the same process id.
  if (platform::path_exists(staging.folder)) {
    if (const auto moved = move_aside(staging.folder, clock); !moved) {
      kLog.warn("cannot move stale staging dir {}: {}", staging.folder, moved.error());
    }
  }
  for (const Path& run : platform::list_folder(all_runs).value_or(std::vector<Path>{})) {
    // A folder that cannot be removed counts as one that still holds files.
    if (run == staging.folder || platform::remove_empty_folder(run)) continue;
    kLog.warn("files not uploaded by an earlier run are kept in {}", run);
    staging.kept.push_back(run);
  }
  return staging;
}

std::optional<std::string> Staging::remove(Unsynced files) const {
  const auto removed = files == Unsynced::Discard ? platform::remove_tree(folder)
                                                  : platform::remove_empty_folder(folder);
  // This fails, harmlessly, while folders of other runs remain.
  std::ignore = platform::remove_empty_folder(folder.parent_path());
  // A run that staged nothing may have no folder, so a missing one is a success.
  if (removed || failed_with(removed, base::IoError::Kind::NotFound)) return std::nullopt;
  return fmt::format("staging kept, files not uploaded: {} ({})", folder, removed.error());
}

}  // namespace vantorell::daemon
