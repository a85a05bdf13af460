#pragma once

#include <string>

#include "app/daemon/state.h"
#include "app/failure.h"
#include "core/control/ipc.h"

// What changes the set of mounts, or whether they sync. A request gives its reply, and a refused
// one leaves the mounts as they were.
namespace vantorell::daemon {

/// Starts the saved mounts, and notes why one does not start.
void restore_all(Daemon& daemon);

Result<std::string> mount_new(SharedDaemon& shared, const core::ipc::Mount& request);

/// Unless told to discard them, refuses while changes have not reached the service.
Result<std::string> unmount(SharedDaemon& shared, const core::ipc::Unmount& request);

Result<std::string> set_paused(SharedDaemon& shared, const std::string& id, bool paused);

}  // namespace vantorell::daemon
