#pragma once

#include <memory>

#include "base/path.h"
#include "base/result.h"
#include "base/runtime.h"
#include "core/service/session.h"
#include "core/sync/frontend.h"
#include "core/sync/mounted.h"

// The provider: it makes a folder follow a mount's store, and journals what programs do there.
namespace vantorell_desktop_fs_cfapi {

/// A folder that shows its placeholders to programs. Destroying this disconnects it, which ends
/// the downloads under way and succeeds even while programs have files open.
class Connection {
 public:
  virtual ~Connection() = default;

  /// Pins or unpins the placeholder at `path`, strictly inside the folder, and all below it. Safe
  /// to call from any thread.
  virtual base::Result<void> set_pin(const base::Path& path, bool pinned) = 0;
};

struct Mount {
  /// Goes on working after the connection has ended.
  std::shared_ptr<vantorell_desktop_core::frontend::Mounted> mounted;
  std::unique_ptr<Connection> connection;
};

/// Connects `folder`, which `root::register_root` has registered, and starts to fill it. The sync
/// worker and the feed poller are the caller's to run. `runtime` must outlive both results.
///
/// From here until the connection ends, this process must not use ordinary file calls in `folder`.
base::Result<Mount> mount(std::shared_ptr<vantorell_desktop_core::session::Session> session,
                          const base::Path& folder,
                          const vantorell_desktop_core::frontend::MountOptions& options,
                          base::Runtime& runtime);

}  // namespace vantorell_desktop_fs_cfapi
