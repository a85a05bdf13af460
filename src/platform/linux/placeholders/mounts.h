#pragma once

#include <string_view>
#include <vector>

#include "base/path.h"
#include "base/product.h"
#include "base/result.h"

// Our mounts in the system's table of mounts.
namespace platform::placeholders {

/// They have the type "fuse." and this.
inline constexpr std::string_view kMountSubtype = base::kProductName;

/// Where they are, dead ones too, without touching any of them.
base::Result<std::vector<base::Path>> mount_points();

/// Removes the mount at `folder`, even while programs are using it.
base::Result<void> detach_mount(const base::Path& folder);

/// Whether a provider is serving `folder`. What one that has died left there is removed.
base::Result<bool> has_live_mount(const base::Path& folder);

/// The absolute form of `path`, free of links, with every dead mount on the way removed. The item
/// must exist, but may be a placeholder that no provider serves.
base::Result<base::Path> resolve(const base::Path& path);

}  // namespace platform::placeholders
