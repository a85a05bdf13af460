#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/failure.h"
#include "base/clock.h"

namespace vantorell::daemon {

/// What a stopping mount does with changes that have not reached the service.
enum class Unsynced { Keep, Discard };

/// The folder that holds the staging folders of mount `id`.
Path staging_dir(const Path& cache_root, std::string_view id);

/// The staging folders of a mount, one for each run of the daemon. They are only looked for and
/// cleaned up here; a front end that needs one creates it.
struct Staging {
  Path folder;             ///< This run's.
  std::vector<Path> kept;  ///< Those of earlier runs that still hold files.

  /// Removes the empty folders of earlier runs and notes the others. Problems are only logged.
  static Staging prepare(const Path& cache_root, std::string_view id, const base::Clock& clock);

  /// Removes this run's folder. Gives a message for the user if it has to stay.
  std::optional<std::string> remove(Unsynced files) const;
};

}  // namespace vantorell::daemon
