#pragma once

#include <stop_token>
#include <string>

#include "app/daemon/state.h"
#include "app/failure.h"
#include "core/control/ipc.h"

// The requests about one file or folder. Each gives its reply, and none holds up other requests.
namespace vantorell::daemon {

Result<std::string> set_pin(const SharedDaemon& daemon, const Path& path, bool pinned,
                            std::stop_token stop);

/// Empty for a file that has no earlier version.
Result<std::string> versions(const SharedDaemon& daemon, const Path& path, std::stop_token stop);

Result<std::string> restore(const SharedDaemon& daemon, const core::ipc::Restore& request,
                            std::stop_token stop);

}  // namespace vantorell::daemon
