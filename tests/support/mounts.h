#pragma once

#include <stop_token>
#include <thread>
#include <vector>

#include "base/path.h"

// Mounts of sync roots, so that no test leaves one behind or hangs on one.
namespace support {

/// Those at or below `folder`, live or dead. None of them is touched.
std::vector<base::Path> mounts_under(const base::Path& folder);

/// Removes them, and fails every request that is waiting on one.
void unmount_under(const base::Path& folder);

/// Has another process call `unmount_under` if this one dies within the scope. A thread that waits
/// on its own process's mount would otherwise wait for ever, and no signal would end it.
class MountWatchdog {
 public:
  explicit MountWatchdog(const base::Path& folder);

 private:
  std::jthread sentinel_;
};

}  // namespace support
