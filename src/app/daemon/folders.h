#pragma once

#include <string_view>

#include "app/failure.h"

// Where the daemon keeps the state of its mounts.
namespace vantorell::daemon {

Result<Path> cache_root();

/// Creates the folder and its missing parents.
Result<void> private_dir(const Path& folder);

/// `cache_root`, created if missing.
Result<Path> private_cache_root();

/// The state folder of a mount. An id that is not a number fails, so none can lead elsewhere.
Result<Path> cache_dir(std::string_view id);

/// Fails if a mount at `mountpoint` would cover, or lie among, the state or the keys. The daemon
/// would wait on its own file system and upload its own secrets.
Result<void> check_clear_of_own_folders(const Path& mountpoint);

}  // namespace vantorell::daemon
