#pragma once

#include <string_view>

#include "app/failure.h"
#include "base/clock.h"

// Where the daemon keeps the state of its mounts.
namespace vantorell::daemon {

Result<Path> cache_root();

/// Creates the folder and its missing parents.
Result<void> private_dir(const Path& folder);

/// `cache_root`, created if missing.
Result<Path> private_cache_root();

/// The state folder of a mount. An id that is not a number fails, so none can lead elsewhere.
Result<Path> cache_dir(std::string_view id);

/// Renames a file or folder, giving it the time in seconds as its extension. Gives the new path.
Result<Path> move_aside(const Path& path, const base::Clock& clock);

}  // namespace vantorell::daemon
