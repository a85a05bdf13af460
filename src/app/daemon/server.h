#pragma once

#include "app/failure.h"
#include "base/runtime.h"

namespace vantorell::daemon {

/// The daemon process: starts the saved mounts and answers requests until Ctrl-C or an `Ending`,
/// then stops the mounts in order. Gives the exit code. Fails if the user has a daemon already.
Result<int> run(base::Runtime& runtime);

}  // namespace vantorell::daemon
