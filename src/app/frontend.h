#pragma once

#include <memory>

#include "fs_cfapi/mount.h"

// The file-system front end that the daemon and temporary mounts use.
namespace vantorell::frontend {

/// The provider connection of a running mount. Resetting it disconnects the sync root.
using Guard = std::unique_ptr<vantorell_desktop_fs_cfapi::Connection>;

using vantorell_desktop_fs_cfapi::Mount;
using vantorell_desktop_fs_cfapi::mount;

}  // namespace vantorell::frontend
