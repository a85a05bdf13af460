#pragma once

#include "app/failure.h"
#include "base/clock.h"
#include "base/log.h"

// Clearing away what earlier processes have left, before a mount starts.
namespace vantorell {

/// Unregisters the sync roots of crashed temporary mounts. A failure only goes to `log`.
void sweep_temp_roots(const base::Logger& log);

/// Renames a file or folder, giving it the time in seconds as its extension. Gives the new path.
Result<Path> move_aside(const Path& path, const base::Clock& clock);

}  // namespace vantorell
