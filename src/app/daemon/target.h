#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/daemon/state.h"
#include "app/failure.h"

namespace vantorell::daemon {

/// What a local path names in a running mount.
struct Target {
  std::shared_ptr<Live> mount;
  std::optional<core::tree::Child> child;  ///< None for the mountpoint itself.
  std::string parent;                      ///< The node that holds `child`.
};

/// Follows `path` through the mount's tree, never through the file system. Names must be spelled
/// exactly. The daemon is locked only to pick the mount.
Result<Target> find(const SharedDaemon& daemon, const Path& path, std::stop_token stop);

/// Like `find`, but tells whoever is outside all mounts where else versions are to be had.
Result<Target> find_versioned(const SharedDaemon& daemon, const Path& path, std::stop_token stop);

}  // namespace vantorell::daemon
