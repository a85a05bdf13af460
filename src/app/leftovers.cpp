/*
 * Clears what would get in a mount's way: sweeping only logs its failure, while renaming returns
 * its own.
 */
#include "app/leftovers.h"

#include <string>

#include "fs_cfapi/root.h"
#include "platform/file.h"

namespace vantorell {

void sweep_temp_roots(const base::Logger& log) {
  if (const auto swept = vantorell_desktop_fs_cfapi::root::sweep_temp_roots(); !swept) {
    log.warn("stale sync root sweep: {}", swept.error());
  }
}

Result<Path> move_aside(const Path& path, const base::Clock& clock) {
  const auto seconds = base::since_epoch<std::chrono::seconds>(clock.wall_time());
  // An extension already there is replaced, not kept: at second 1700000000, `notes.txt` becomes
  // `notes.1700000000`.
  Path aside = Path(path).replace_extension(std::to_string(seconds));
  TRY(platform::rename_path(path, aside));
  return aside;
}

}  // namespace vantorell
