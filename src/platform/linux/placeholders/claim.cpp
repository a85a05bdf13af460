#include "platform/linux/placeholders/claim.h"

#include <fcntl.h>
#include <sys/file.h>

#include "platform/linux/placeholders/mounts.h"

namespace platform::placeholders {

Result<Claim> Claim::make(const Path& path) {
  const auto taken = base::io_error(base::IoError::Kind::Busy, "the sync root is connected");
  if (TRY(has_live_mount(path))) return taken;
  auto folder = TRY(Folder::open_root(path));
  auto lock = TRY(TRY(folder.slot("")).open(O_RDONLY));
  // Had another provider mounted it meanwhile, we would be holding its mount and not the folder.
  if (!lock.try_lock() || TRY(has_live_mount(path))) return taken;
  return Claim(std::move(folder), std::move(lock));
}

// Closing would not be enough while a child that is just starting has a copy of the descriptor.
Claim::~Claim() { ::flock(lock_.handle(), LOCK_UN); }

}  // namespace platform::placeholders
